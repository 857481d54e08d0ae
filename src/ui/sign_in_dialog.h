#pragma once

#include "common/sign_in_service.h"

#include <QDialog>

class QLabel;
class QLineEdit;

namespace hx {

// The database sign-in: user and password, over the active window. The typed password
// leaves the dialog only inside the Credentials it hands over; its field is emptied then.
class SignInDialog : public QDialog {
  Q_OBJECT

 public:
  explicit SignInDialog(const SignInRequest& request, QWidget* parent = nullptr);
  ~SignInDialog() override;

  // What was typed, once the dialog was accepted; the fields are emptied.
  Credentials takeCredentials();

 private:
  QLineEdit* txtUser_ = nullptr;
  QLineEdit* txtPassword_ = nullptr;
};

// The sign-in dialog as the installed service.
class QtSignInService : public SignInService {
 public:
  std::optional<Credentials> ask(const SignInRequest& request) override;
};

}  // namespace hx
