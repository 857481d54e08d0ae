#pragma once

#include "common/sign_in_service.h"

#include <QString>

#include <deque>
#include <optional>
#include <utility>
#include <vector>

namespace hx::test {

// Answers the sign-in dialog from a script (gives up when the script is empty) and records
// what it was asked. Installs itself for its lifetime.
class ScriptedSignIns : public SignInService {
 public:
  ScriptedSignIns();
  ~ScriptedSignIns() override;

  void typeNext(const QString& user, const QString& password) {
    answers_.emplace_back(std::make_pair(user, password));
  }
  void cancelNext() { answers_.emplace_back(std::nullopt); }
  const std::vector<SignInRequest>& asked() const { return asked_; }

  std::optional<Credentials> ask(const SignInRequest& request) override;

 private:
  std::deque<std::optional<std::pair<QString, QString>>> answers_;
  std::vector<SignInRequest> asked_;
};

}  // namespace hx::test
