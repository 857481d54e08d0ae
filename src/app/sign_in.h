#pragma once

#include "common/sign_in_service.h"
#include "data/database_error.h"
#include "data/gateway.h"

#include <QString>

#include <optional>

namespace hx {

inline constexpr int kSignInAttempts = 3;

// What the sign-in of one run keeps: the typed credentials, for the connections the run
// opens again (the query window, a reconnect), and whether the shared password was told.
struct SignInState {
  std::optional<Credentials> credentials;
  bool sharedPasswordTold = false;
};

enum class SignInOutcome { Connected, Cancelled, Refused };

// The database asks for a password that the connection string does not give.
bool AsksForPassword(const DatabaseError& e);
// The database refused the user name and password given.
bool RefusesSignIn(const DatabaseError& e);
// The connection string gives a password of its own: a shared database account.
bool CarriesPassword(const QString& connectionString);
// The name of the account this process runs as; empty when the system has none.
QString DesktopAccount();
// Server, port and database (or the data source) of a connection string, for the dialog.
QString SignInTarget(const QString& connectionString);

// Opens the direct connection as the person at the keyboard. A string with a password of
// its own is opened as it is (told once on stderr, without the password). Otherwise the
// credentials typed earlier in the run are used; without any, the string is opened as it
// is (peer, Kerberos or a password file), and only when the database then asks for a
// password is the dialog shown, up to kSignInAttempts times. Throws DatabaseError for any
// other failure.
SignInOutcome OpenSignedIn(Gateway& gateway, const QString& connectionString, SignInState& state);

// The account the database knows this connection by: the desktop account for SQLite, the
// session's login otherwise. Throws DatabaseError.
QString SignedInAccount(Gateway& gateway);

// The statement that counts the mappings of `account` to the suite user `userId`.
QString AccountMappingSql(const QString& account, const QString& userId);

}  // namespace hx
