/*
 * Builds the modal sign-in form and turns what is typed into Credentials. ask() opens the dialog
 * over the active window, blocks in exec(), and on acceptance calls takeCredentials() while the
 * dialog still exists; otherwise it returns nullopt. The constructor adds the server and notice
 * lines when the request carries such texts, and the two edits it creates are what
 * takeCredentials() and the destructor empty later.
 */
#include "ui/sign_in_dialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace hx {

SignInDialog::SignInDialog(const SignInRequest& request, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmSignIn"));
  setWindowTitle(QStringLiteral("登入資料庫"));
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  if (!request.server.isEmpty()) {
    auto* labServer = new QLabel(QStringLiteral("以您自己的帳號登入 %1").arg(request.server), this);
    labServer->setObjectName(QStringLiteral("labServer"));
    layout->addWidget(labServer);
  }
  if (!request.notice.isEmpty()) {
    auto* labNotice = new QLabel(request.notice, this);
    labNotice->setObjectName(QStringLiteral("labNotice"));
    labNotice->setStyleSheet(QStringLiteral("color: #b00020;"));
    layout->addWidget(labNotice);
  }
  auto* form = new QFormLayout;
  txtUser_ = new QLineEdit(request.user, this);
  txtUser_->setObjectName(QStringLiteral("txtUser"));
  txtPassword_ = new QLineEdit(this);
  txtPassword_->setObjectName(QStringLiteral("txtPassword"));
  txtPassword_->setEchoMode(QLineEdit::Password);
  // Tells input methods not to predict, capitalise or store what is typed here, which the echo
  // mode's dots alone would not convey.
  txtPassword_->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData |
                                    Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
  form->addRow(QStringLiteral("使用者："), txtUser_);
  form->addRow(QStringLiteral("密碼："), txtPassword_);
  layout->addLayout(form);
  auto* buttons = new QDialogButtonBox(this);
  QPushButton* cmdOk = buttons->addButton(QStringLiteral("登入"), QDialogButtonBox::AcceptRole);
  cmdOk->setObjectName(QStringLiteral("cmdOK"));
  cmdOk->setDefault(true);
  QPushButton* cmdCancel = buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
  cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
  // Both buttons have roles instead of standard ids, so they keep the texts given above, and their
  // roles alone decide which of the two signals fires.
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  // A user already named needs only the password.
  (request.user.isEmpty() ? txtUser_ : txtPassword_)->setFocus();
}

// setText drops the field's undo history with its copies of the typed characters; clear()
// would add to it.
SignInDialog::~SignInDialog() { txtPassword_->setText(QString()); }

Credentials SignInDialog::takeCredentials() {
  QString user = txtUser_->text();
  // The field's own buffer comes along; once the field lets go of it, the Credentials
  // hold its last copy and wipe it.
  QString password = txtPassword_->text();
  // Both texts must be read before this point: a second call would return empty Credentials.
  txtPassword_->setText(QString());
  txtUser_->setText(QString());
  return Credentials(std::move(user), std::move(password));
}

std::optional<Credentials> QtSignInService::ask(const SignInRequest& request) {
  SignInDialog dialog(request, QApplication::activeWindow());
  // Escape and closing the window count as Rejected too, so they give nullopt just as the cancel
  // button does.
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.takeCredentials();
}

}  // namespace hx
