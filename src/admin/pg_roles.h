#pragma once

#include "data/connection.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The PostgreSQL roles of a site: the group roles of db/roles.postgresql.sql with the
// schema's grants, and a login role for each person and for the application server.
namespace hx::admin {

// The group roles, the schema's grants, and every user's login granted to every server
// login (see PgLogin). Needs CREATEROLE while a group role is missing.
void PgRoles(Connection& connection);

// Makes `account` a login role that is a member of `group` (hx_reader, hx_clerk, hx_admin
// or hx_server) and of no other of them. With a password it is stored as a SCRAM-SHA-256
// verifier computed here, so that the password itself never reaches the server (nor its
// statement log); without one an existing password stays (none for a new role: peer or
// Kerberos sign-in).
//
// The application server runs each request as the signed-in user (SET ROLE), which needs
// the server's login to be a member of the user's login: so a user's login is granted to
// every server login, and a server login is granted every user login. On PostgreSQL 16 and
// later that grant is WITH INHERIT FALSE, SET TRUE: the server may become the user but
// does not get the user's rights as its own. PostgreSQL 15 has no such option, and a
// server holding an administrator's login would inherit the administrator's rights: there
// administrators' logins are not granted to the server (they sign in directly).
void PgLogin(Connection& connection, const QString& account, const QString& group,
             const std::optional<QByteArray>& password);

// PostgreSQL's SCRAM-SHA-256 verifier of `password` (UTF-8, prepared as SASLprep does for
// the common cases: non-ASCII spaces mapped to a space, NFKC), with a random salt:
// "SCRAM-SHA-256$4096:salt$StoredKey:ServerKey".
QByteArray ScramVerifier(const QByteArray& password);

// Reads a password: from stdin's first line, or twice from the terminal without echo.
// Throws AdminError when there is no terminal or the two differ.
QByteArray ReadPassword(bool fromStdin, const QString& account);

}  // namespace hx::admin
