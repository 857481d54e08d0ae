#pragma once

#include "access/access_log.h"
#include "access/masking.h"
#include "app/startup.h"

namespace hx {

// The access log's context of this run: its suite user, `program`, its branch, and the
// desktop account as the account SQLite records.
access::AccessContext AccessContextOf(const AppSession& session, const QString& program);

// How this run's user sees the masked fields: revealed only with the reveal permit. Throws
// DatabaseError.
access::Viewer ReadViewer(AppSession& session);

}  // namespace hx
