/*
 * Drives the sign-in dialog as a user would, once directly and once through the service that opens
 * it. The first test types a password, accepts, and checks that taking the credentials also
 * empties the fields. The second cancels and expects no credentials at all. Both check which field
 * has the focus first, which depends on whether the request names a user.
 */
#include "ui/sign_in_dialog.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace hx {
namespace {

template <typename T>
T* Child(QWidget& parent, const char* name) {
  // Gives null when no child has both this name and type T.
  return parent.findChild<T*>(QString::fromLatin1(name));
}

TEST(SignInDialog, HandsOverWhatWasTypedAndKeepsNothing) {
  // The request holds the server, the user and a notice, in that order, as the checks below show.
  SignInDialog dialog({QStringLiteral("db:5432/hx"), QStringLiteral("wang"),
                       QStringLiteral("帳號或密碼錯誤，請再輸入一次。")});
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  auto* user = Child<QLineEdit>(dialog, "txtUser");
  auto* password = Child<QLineEdit>(dialog, "txtPassword");
  ASSERT_TRUE(user && password);
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("登入資料庫"));
  EXPECT_EQ(user->text(), QStringLiteral("wang"));
  EXPECT_EQ(password->echoMode(), QLineEdit::Password);
  EXPECT_TRUE(Child<QLabel>(dialog, "labServer")->text().contains(QStringLiteral("db:5432/hx")));
  EXPECT_EQ(Child<QLabel>(dialog, "labNotice")->text(),
            QStringLiteral("帳號或密碼錯誤，請再輸入一次。"));
  // A named user needs only the password: typing goes there.
  EXPECT_EQ(QApplication::focusWidget(), password);
  // The ; and } have a meaning of their own in ODBC connection strings, so the test makes sure
  // they come through as typed.
  QTest::keyClicks(password, QStringLiteral("s3cret;}"));
  QTest::keyClick(password, Qt::Key_Return);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);

  const Credentials typed = dialog.takeCredentials();
  EXPECT_EQ(typed.user(), QStringLiteral("wang"));
  EXPECT_EQ(typed.password(), QStringLiteral("s3cret;}"));
  EXPECT_TRUE(password->text().isEmpty());
  EXPECT_TRUE(user->text().isEmpty());
  // Clearing the text alone could leave the password within reach of an undo.
  EXPECT_FALSE(password->isUndoAvailable());
}

TEST(SignInDialog, CancelGivesNothing) {
  QtSignInService service;
  // Queued before ask(), which blocks until the dialog closes.
  QTimer::singleShot(0, [] {
    auto* dialog = qobject_cast<SignInDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    // No user named: the user field comes first.
    EXPECT_EQ(dialog->focusWidget(), Child<QLineEdit>(*dialog, "txtUser"));
    // A password already typed must not be handed over after a cancel.
    QTest::keyClicks(Child<QLineEdit>(*dialog, "txtPassword"), QStringLiteral("typed"));
    Child<QPushButton>(*dialog, "cmdCancel")->click();
  });
  EXPECT_FALSE(service.ask({QStringLiteral("db/hx"), QString(), QString()}).has_value());
}

}  // namespace
}  // namespace hx
