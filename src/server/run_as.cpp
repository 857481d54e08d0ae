/*
 * Lets statements run under the signed-in account by the means the engine offers, and screens SQL
 * that could undo this. PrepareRunAs picks the means for a connection: for a role, SetRoleSql
 * builds the statement to send; on SQLite, a registered function reads the account through a
 * pointer at each call, so a changed account needs no new registration. MayChangeRole works on the
 * text alone and reports a hit in either of two readings.
 */
#include "server/run_as.h"

#include "data/sqlite_connection.h"

#include <sqlite3.h>

namespace hx::server {
namespace {

void UserFunction(sqlite3_context* context, int, sqlite3_value**) {
  const auto* user = static_cast<const std::string*>(sqlite3_user_data(context));
  // An empty account gives NULL, so an equality test against it matches no row.
  if (user->empty()) {
    sqlite3_result_null(context);
  } else {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, as the string may change after this call.
    sqlite3_result_text(context, user->data(), static_cast<int>(user->size()), SQLITE_TRANSIENT);
  }
}

bool IsWordChar(QChar c) { return c.isLetterOrNumber() || c == u'_' || c == u'$'; }

bool Forbidden(const QString& word, bool first) {
  static const char* const kWords[] = {"ROLE", "RESET", "DISCARD", "AUTHORIZATION", "SET_CONFIG"};
  for (const char* w : kWords) {
    if (word.compare(QLatin1String(w), Qt::CaseInsensitive) == 0) return true;
  }
  // DO counts as the first word alone, so INSERT ... ON CONFLICT DO NOTHING passes.
  if (first && word.compare(QLatin1String("DO"), Qt::CaseInsensitive) == 0) return true;
  // Prefixes, so that longer names such as query_to_xmlschema are caught too.
  return word.startsWith(QLatin1String("QUERY_TO_XML"), Qt::CaseInsensitive) ||
         word.startsWith(QLatin1String("CURSOR_TO_XML"), Qt::CaseInsensitive) ||
         word.startsWith(QLatin1String("TABLE_TO_XML"), Qt::CaseInsensitive);
}

}  // namespace

RunAs PrepareRunAs(Connection& connection, const std::string* user, const void*& definedOn) {
  if (connection.dbmsName().contains(QLatin1String("PostgreSQL"), Qt::CaseInsensitive)) {
    return RunAs::Role;
  }
  auto* native = dynamic_cast<sqlite::Connection*>(&connection);
  if (!native || !native->handle()) return RunAs::Server;
  if (definedOn != native) {
    if (sqlite3_create_function(native->handle(), "hx_user", 0, SQLITE_UTF8,
                                const_cast<std::string*>(user), UserFunction, nullptr,
                                nullptr) != SQLITE_OK) {
      // definedOn keeps its old value, so the next call tries to register again.
      return RunAs::Server;
    }
    definedOn = native;
  }
  return RunAs::UserFunction;
}

QString SetRoleSql(const QString& account) {
  QString quoted = account;
  // An account a"b becomes SET ROLE "a""b", which is still one name.
  quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
  return QStringLiteral("SET ROLE \"") + quoted + QLatin1Char('"');
}

namespace {

// One reading of `sql`, literals ending as PostgreSQL ends them with backslashes as escapes
// or as plain characters: which of the two the server does depends on its settings and on
// E'...', so both readings are checked.
bool ScanForRoleChange(const QString& sql, bool backslashEscapes) {
  const qsizetype n = sql.size();
  bool first = true;
  for (qsizetype i = 0; i < n; ++i) {
    const QChar c = sql[i];
    if (c == u'\'') {
      for (++i; i < n; ++i) {
        // In 'a\' RESET the plain reading closes the literal at the second quote and finds RESET;
        // this one skips that quote.
        if (backslashEscapes && sql[i] == u'\\' && i + 1 < n) {
          ++i;
        } else if (sql[i] == u'\'') {
          if (i + 1 < n && sql[i + 1] == u'\'') {
            ++i;
          } else {
            break;
          }
        }
      }
    } else if (c == u'"') {
      const qsizetype start = i + 1;
      for (++i; i < n && sql[i] != u'"'; ++i) {
      }
      if (Forbidden(sql.mid(start, i - start), first)) return true;
      first = false;
    } else if (c == u'-' && i + 1 < n && sql[i + 1] == u'-') {
      while (i < n && sql[i] != u'\n') ++i;
    } else if (c == u'/' && i + 1 < n && sql[i + 1] == u'*') {
      // PostgreSQL nests block comments: its comment is never shorter than this one.
      const qsizetype end = sql.indexOf(QLatin1String("*/"), i + 2);
      if (end < 0) return false;
      i = end + 1;
    } else if ((c == u'U' || c == u'u') && i + 1 < n && sql[i + 1] == u'&') {
      // Tested before the word branch, which would take the U for an ordinary word.
      return true;
    } else if (IsWordChar(c)) {
      const qsizetype start = i;
      while (i + 1 < n && IsWordChar(sql[i + 1])) ++i;
      if (Forbidden(sql.mid(start, i - start + 1), first)) return true;
      first = false;
    } else if (c == u';') {
      first = true;
    }
  }
  return false;
}

}  // namespace

bool MayChangeRole(const QString& sql) {
  return ScanForRoleChange(sql, false) || ScanForRoleChange(sql, true);
}

}  // namespace hx::server
