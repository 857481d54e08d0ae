/*
 * Builds the access log's context from the session's start-up arguments, and asks the database
 * anew at each ReadViewer call whether masked fields are revealed.
 */
#include "app/access_session.h"

#include "app/sign_in.h"
#include "app/the_application.h"

namespace hx {

access::AccessContext AccessContextOf(const AppSession& session, const QString& program) {
  return {session.startupArgs.UserId, program, session.startupArgs.Branch, DesktopAccount()};
}

access::Viewer ReadViewer(AppSession& session) {
  return {access::RevealPermitted(
      UserProgPermit(session.gateway, session.startupArgs.UserId, access::kPermitProgram))};
}

}  // namespace hx
