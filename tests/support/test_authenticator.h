#pragma once

#include "server/authenticator.h"

#include <openssl/crypto.h>

#include <map>
#include <mutex>
#include <string>

namespace hx::test {

// The account source of the in-process servers of the tests: the test accounts and their
// passwords, checked in the process. A PAM module that forks (pam_exec, the unix_chkpwd
// helper) is not safe in a process whose many other threads allocate under the
// sanitizers; PAM itself is tested on its own and in hx40210-server processes.
class TestAuthenticator : public server::Authenticator {
 public:
  TestAuthenticator(const QString& account, const QString& password) {
    AddAccount(account, password);
  }
  void AddAccount(const QString& account, const QString& password) {
    std::lock_guard lock(mutex_);
    accounts_[account.toStdString()] = password.toStdString();
  }
  server::AuthResult Check(const std::string& account, const std::string& password,
                           const std::string&) override {
    std::lock_guard lock(mutex_);
    const auto it = accounts_.find(account);
    const bool good = it != accounts_.end() && it->second.size() == password.size() &&
                      CRYPTO_memcmp(it->second.data(), password.data(), password.size()) == 0;
    return {good ? server::AuthResult::Accepted : server::AuthResult::Refused,
            good ? QString() : QStringLiteral("not a test account and password")};
  }
  QString Name() const override { return QStringLiteral("the test accounts"); }

 private:
  std::mutex mutex_;
  std::map<std::string, std::string> accounts_;
};

}  // namespace hx::test
