/*
 * Each request is recorded before the script is consulted; an empty script and a scripted cancel
 * both come back as no credentials.
 */
#include "support/scripted_sign_ins.h"

namespace hx::test {

ScriptedSignIns::ScriptedSignIns() { SetSignInService(this); }
ScriptedSignIns::~ScriptedSignIns() { SetSignInService(nullptr); }

std::optional<Credentials> ScriptedSignIns::ask(const SignInRequest& request) {
  asked_.push_back(request);
  if (answers_.empty()) return std::nullopt;
  auto answer = std::move(answers_.front());
  answers_.pop_front();
  if (!answer) return std::nullopt;
  return Credentials(answer->first, answer->second);
}

}  // namespace hx::test
