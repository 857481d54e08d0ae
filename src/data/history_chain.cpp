/*
 * Links the change-history rows into a hash chain, so that altering a sealed row, or removing one
 * from the middle, shows on a later check. A SQLite write goes through RunWithHistory, which
 * records the acting user, runs the caller's statement and then has SealHistory hash the rows
 * still without a hash. VerifyHistory reads the table back page by page and recomputes the same
 * hashes. Both sides rely on HistoryRowHash and on one shared column order, so a change to either
 * makes rows already sealed fail the check.
 */
#include "data/history_chain.h"

#include "data/database_error.h"
#include "data/dialect.h"
#include "data/gateway.h"
#include "data/query_helpers.h"

#include <QCryptographicHash>

namespace hx {
namespace {

constexpr int kPage = 5000;  // rows read at a time by the verification

// RowAt and the two positions below index into this list, so a column added or moved here must be
// moved there too.
const char kColumns[] =
    "HIST_ID, CHANGE_ID, TABLE_NAME, ROW_KEY, COLUMN_NAME, OLD_VALUE, NEW_VALUE, OP, DB_USER, "
    "DESKTOP_ACCOUNT, PROGRAM, CHANGED_AT, PREV_HASH, ROW_HASH";
constexpr int kPrevHash = 12;
constexpr int kRowHash = 13;

// The byte length in front keeps field borders distinct: "ab","c" gives 2:ab1:c, while "a","bc"
// gives 1:a2:bc. NULL becomes "-" and empty text "0:", so the two hash differently.
void AppendField(QByteArray& out, const std::optional<QString>& value) {
  if (!value) {
    out += '-';
    return;
  }
  const QByteArray bytes = value->toUtf8();
  out += QByteArray::number(bytes.size());
  out += ':';
  out += bytes;
}

ChainRow RowAt(const ResultSet& rows, int i) {
  ChainRow r;
  // A NULL in either ID becomes empty text; the fields after them keep NULL apart from empty.
  r.histId = rows.cell(i, 0).value_or(QString());
  r.changeId = rows.cell(i, 1).value_or(QString());
  r.tableName = rows.cell(i, 2);
  r.rowKey = rows.cell(i, 3);
  r.columnName = rows.cell(i, 4);
  r.oldValue = rows.cell(i, 5);
  r.newValue = rows.cell(i, 6);
  r.op = rows.cell(i, 7);
  r.dbUser = rows.cell(i, 8);
  r.desktopAccount = rows.cell(i, 9);
  r.program = rows.cell(i, 10);
  r.changedAt = rows.cell(i, 11);
  return r;
}

// A text literal, exactly as given (SqlLiteral trims).
QString Quoted(const QString& value) {
  return QLatin1Char('\'') + DoubledQuotes(value) + QLatin1Char('\'');
}

QString TextOrNull(const QString& value) {
  return value.isEmpty() ? QStringLiteral("NULL") : Quoted(value);
}

}  // namespace

QString HistoryRowHash(const std::optional<QString>& prevHash, const ChainRow& row) {
  QByteArray text;
  AppendField(text, prevHash);
  AppendField(text, row.histId);
  AppendField(text, row.changeId);
  // This order is part of the hash: the previous hash, both IDs, then these ten.
  for (const auto* field :
       {&row.tableName, &row.rowKey, &row.columnName, &row.oldValue, &row.newValue, &row.op,
        &row.dbUser, &row.desktopAccount, &row.program, &row.changedAt}) {
    AppendField(text, *field);
  }
  return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex());
}

void SealHistory(const HistorySql& sql) {
  // Rows are sealed in order, so those not sealed yet come after the last sealed one.
  const ResultSet rows = sql.query(
      QStringLiteral("SELECT %1 FROM HX_HISTORY WHERE HIST_ID >= COALESCE((SELECT HIST_ID FROM "
                     "HX_HISTORY WHERE ROW_HASH IS NOT NULL ORDER BY HIST_ID DESC LIMIT 1), 0) "
                     "ORDER BY HIST_ID")
          .arg(QLatin1String(kColumns)));
  // The query includes the last sealed row itself, whose hash starts the chain here. With row 7
  // sealed and 8 and 9 not, 7 only sets prev, 8 links to 7 and 9 to the new hash of 8. With
  // nothing sealed, prev stays empty and the first row gets a NULL PREV_HASH.
  std::optional<QString> prev;
  for (int i = 0; i < rows.recordCount(); ++i) {
    if (const auto sealed = rows.cell(i, kRowHash)) {
      prev = sealed;
      continue;
    }
    const ChainRow row = RowAt(rows, i);
    const QString hash = HistoryRowHash(prev, row);
    sql.execute(QStringLiteral("UPDATE HX_HISTORY SET PREV_HASH = %1, ROW_HASH = '%2' WHERE "
                               "HIST_ID = %3 AND ROW_HASH IS NULL")
                    .arg(prev ? Quoted(*prev) : QStringLiteral("NULL"), hash, row.histId));
    prev = hash;
  }
}

// The change ID is one above that of the newest history row: 42 after 41, or 1 when the history is
// empty. One arg call fills all three places together, so a "%2" inside a name is not taken for a
// placeholder.
QString HistoryContextSql(const ActingUser& user) {
  return QStringLiteral(
             "INSERT INTO HX_CONTEXT (ACCOUNT, DESKTOP_ACCOUNT, PROGRAM, CHANGE_ID) SELECT %1, "
             "%2, %3, COALESCE((SELECT CHANGE_ID FROM HX_HISTORY ORDER BY HIST_ID DESC LIMIT 1), "
             "0) + 1")
      .arg(TextOrNull(user.account), TextOrNull(user.desktopAccount), TextOrNull(user.program));
}

QString HistoryContextClearSql() { return QStringLiteral("DELETE FROM HX_CONTEXT"); }

bool HasHistory(const HistorySql& sql) {
  const ResultSet r = sql.query(
      QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name IN "
                     "('HX_HISTORY', 'HX_CONTEXT')"));
  // Both tables must exist; one alone counts as no history. The count arrives as text.
  return r.recordCount() == 1 && r.cell(0, 0) == QStringLiteral("2");
}

bool IsDataChange(const QString& sql) {
  qsizetype i = 0;
  const qsizetype n = sql.size();
  for (;;) {
    while (i < n && sql.at(i).isSpace()) ++i;
    if (sql.mid(i, 2) == QLatin1String("--")) {
      while (i < n && sql.at(i) != u'\n') ++i;
    } else if (sql.mid(i, 2) == QLatin1String("/*")) {
      const qsizetype end = sql.indexOf(QLatin1String("*/"), i + 2);
      // A comment left open runs to the end of the text, which leaves no word and gives false.
      i = end < 0 ? n : end + 2;
    } else {
      break;
    }
  }
  qsizetype j = i;
  while (j < n && sql.at(j).isLetter()) ++j;
  const QString word = sql.mid(i, j - i).toUpper();
  return word == QLatin1String("INSERT") || word == QLatin1String("UPDATE") ||
         word == QLatin1String("DELETE") || word == QLatin1String("REPLACE");
}

void RunWithHistory(const HistorySql& sql, const ActingUser& user,
                    const std::function<void()>& statement) {
  sql.execute(QStringLiteral("SAVEPOINT hx_history"));
  try {
    // The first write takes the database's write lock, so the change ID and the chain's end
    // read below are still the last ones when this commits.
    sql.execute(HistoryContextClearSql());
    sql.execute(HistoryContextSql(user));
    statement();
    // Emptied before the release, so the committed state holds no context that a later write could
    // be credited to.
    sql.execute(HistoryContextClearSql());
    SealHistory(sql);
    sql.execute(QStringLiteral("RELEASE hx_history"));
  } catch (...) {
    // SQLite may have rolled the whole transaction back itself (an interrupt, a full disk).
    try {
      sql.execute(QStringLiteral("ROLLBACK TO hx_history"));
      // ROLLBACK TO undoes the work but leaves the savepoint open; RELEASE removes it. If either
      // fails, the caller still gets the first error.
      sql.execute(QStringLiteral("RELEASE hx_history"));
    } catch (const DatabaseError&) {
    }
    throw;
  }
}

HistoryVerification VerifyHistory(Gateway& gateway) {
  HistoryVerification result;
  const Connection* connection = gateway.DbConnection();
  const bool top = connection && IsSqlServerDialect(connection->dbmsName());
  std::optional<QString> prev;
  bool unsealedSeen = false;
  // Paging goes by key rather than by offset; starting below zero lets a HIST_ID of 0 be read.
  QString after = QStringLiteral("-1");
  for (;;) {
    const QString sql =
        top ? QStringLiteral("SELECT TOP %3 %1 FROM HX_HISTORY WHERE HIST_ID > %2 ORDER BY HIST_ID")
            : QStringLiteral(
                  "SELECT %1 FROM HX_HISTORY WHERE HIST_ID > %2 ORDER BY HIST_ID LIMIT %3");
    gateway.OpenQuery(sql.arg(QLatin1String(kColumns), after).arg(kPage));
    // Held for one page, so the shared result is released before the next query.
    const ResultLease lease(gateway);
    const ResultSet& rows = gateway.SharedResult();
    for (int i = 0; i < rows.recordCount(); ++i) {
      ++result.rows;
      const ChainRow row = RowAt(rows, i);
      const auto prevHash = rows.cell(i, kPrevHash);
      const auto rowHash = rows.cell(i, kRowHash);
      if (!rowHash) {
        ++result.unsealed;
        unsealedSeen = true;
        // An unsealed row passes only while its PREV_HASH is NULL too; one with a PREV_HASH but no
        // hash counts as broken below.
        if (!prevHash) continue;
      }
      // The test for a missing rowHash must come before it is dereferenced. Since prev starts
      // empty, the first row must have a NULL PREV_HASH.
      if (unsealedSeen || !rowHash || prevHash != prev || HistoryRowHash(prev, row) != *rowHash) {
        result.firstBroken = row.histId.toLongLong();
        return result;
      }
      prev = rowHash;
      result.lastHash = *rowHash;
    }
    // A short page is the last. Exactly 5000 rows cost one more query, which finds none.
    if (rows.recordCount() < kPage) break;
    after = rows.cell(rows.recordCount() - 1, 0).value_or(after);
  }
  return result;
}

}  // namespace hx
