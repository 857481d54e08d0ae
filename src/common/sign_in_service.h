#pragma once

#include <QString>

#include <optional>

namespace hx {

// A user name and password typed at sign-in. Moved, never copied; wiped when dropped.
class Credentials {
 public:
  Credentials() = default;
  Credentials(QString user, QString password);
  ~Credentials() { wipe(); }
  Credentials(Credentials&& other) noexcept;
  Credentials& operator=(Credentials&& other) noexcept;
  Credentials(const Credentials&) = delete;
  Credentials& operator=(const Credentials&) = delete;

  const QString& user() const { return user_; }
  const QString& password() const { return password_; }
  void wipe();

 private:
  QString user_;
  QString password_;
};

// What the sign-in dialog is asked for.
struct SignInRequest {
  QString server;  // where the user signs in to, as the dialog names it
  QString user;    // offered in the user field
  QString notice;  // why it asks again; empty the first time
};

// The sign-in dialog, so that tests can script what is typed.
class SignInService {
 public:
  virtual ~SignInService() = default;
  // The typed user and password; nullopt when the user gives up.
  virtual std::optional<Credentials> ask(const SignInRequest& request) = 0;
};

// The installed dialog; nullptr when there is none (a batch run): a password the database
// asks for then fails the connection as the database put it.
SignInService* SignIns();
// Installs `service` (not owned); nullptr removes it.
void SetSignInService(SignInService* service);

}  // namespace hx
