#pragma once

#include "common/sign_in_service.h"

#include <QString>
#include <QTemporaryDir>

#include <optional>
#include <utility>
#include <vector>

namespace hx::test {

// A PAM configuration of the tests' own, through the real PAM library: the service
// kService in a folder of its own (the server's pam-config-dir), whose stack accepts only
// `account` with `password`, checked by a script that pam_exec hands the password on its
// standard input (never on a command line).
class TestPamService {
 public:
  static constexpr char kService[] = "hx40210-test";

  TestPamService(const QString& account, const QString& password);
  // Also accepts `account` with `password`.
  void AddAccount(const QString& account, const QString& password);
  QString configDir() const { return dir_.path(); }

 private:
  void WriteCheck();

  QTemporaryDir dir_;
  std::vector<std::pair<QString, QString>> accounts_;
};

// The sign-in the tests' clients type: a fixed account and password, counted.
class AccountSignIns : public SignInService {
 public:
  AccountSignIns(QString account, QString password)
      : account_(std::move(account)), password_(std::move(password)) {}
  std::optional<Credentials> ask(const SignInRequest& request) override {
    ++asked;
    last = request;
    if (cancel) return std::nullopt;
    return Credentials(account_, password_);
  }
  void setPassword(const QString& password) { password_ = password; }

  int asked = 0;
  bool cancel = false;
  SignInRequest last;

 private:
  QString account_;
  QString password_;
};

// A password for a test, new in every process.
QString RandomTestPassword();

}  // namespace hx::test
