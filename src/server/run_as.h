#pragma once

#include "data/connection.h"

#include <QString>

#include <string>

// Statements run as the signed-in person: on PostgreSQL as their role (SET ROLE), on SQLite
// with their account behind the SQL function hx_user().
namespace hx::server {

enum class RunAs {
  // SET ROLE "account" before the statement, RESET ROLE after it.
  Role,
  // hx_user() gives the account while the statement runs.
  UserFunction,
  // Neither (another engine, or SQLite through its ODBC driver): the server's own account.
  Server,
};

// How statements on `connection` run as the signed-in person; defines hx_user() on a SQLite
// connection (once per connection, reading `*user`, which must outlive it).
RunAs PrepareRunAs(Connection& connection, const std::string* user, const void*& definedOn);

// SET ROLE with `account` as a quoted name.
QString SetRoleSql(const QString& account);

// True when `sql` could change the role the statement runs as, or run text as SQL that the
// server did not see: the words ROLE, RESET, DISCARD, AUTHORIZATION, set_config, a DO block
// or the query_to_xml family, outside string literals and comments (quoted names count:
// SET "role" is SET ROLE), or a Unicode-escaped name (U&"..."), which could spell any of
// them. No statement of the programs has any of these.
bool MayChangeRole(const QString& sql);

}  // namespace hx::server
