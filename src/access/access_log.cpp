/*
 * Builds and runs the SQL that records which employees a user looked at, and reads the list of
 * purposes. LogAccess picks an engine from the connection's DBMS name, has AccessLogStatements
 * turn the employee list into finished SQL text, and runs the statements in order on the gateway.
 * AccessLogStatements touches no database, so its text can be checked without one. Values go into
 * the SQL as quoted literals, not as bound parameters.
 */
#include "access/access_log.h"

#include "data/gateway.h"
#include "data/query_helpers.h"

namespace hx::access {
namespace {

QString Literal(const QString& text) {
  return QLatin1Char('\'') + DoubledQuotes(text) + QLatin1Char('\'');
}

// An absent purpose and an empty one both become an unquoted NULL, so the column does not mix NULL
// with ''.
QString PurposeLiteral(const std::optional<QString>& purpose) {
  return purpose && !purpose->isEmpty() ? Literal(*purpose) : QStringLiteral("NULL");
}

}  // namespace

QString ActionCode(Action action) {
  switch (action) {
    case Action::Shown:
      return QStringLiteral("shown");
    case Action::Printed:
      return QStringLiteral("printed");
    case Action::Exported:
      return QStringLiteral("exported");
    case Action::Revealed:
      return QStringLiteral("revealed");
  }
  // Reached only by a value outside the enumeration. The switch has no default, so a compiler can
  // warn when a new Action lacks its code.
  return {};
}

LogEngine LogEngineOf(const QString& dbmsName) {
  // A case-insensitive substring match, so a vendor prefix or version around the name does no
  // harm. An empty name ends as Other.
  if (dbmsName.contains(QLatin1String("PostgreSQL"), Qt::CaseInsensitive))
    return LogEngine::PostgreSql;
  if (dbmsName.contains(QLatin1String("SQL Server"), Qt::CaseInsensitive))
    return LogEngine::SqlServer;
  return LogEngine::Other;
}

QStringList AccessLogStatements(LogEngine engine, const AccessContext& c, Action action,
                                const QStringList& storedEmpNos,
                                const std::optional<QString>& purpose) {
  if (storedEmpNos.isEmpty()) return {};
  const QString code = ActionCode(action);
  if (engine == LogEngine::PostgreSql) {
    // The function records the session user and the time itself.
    QStringList numbers;
    for (const QString& n : storedEmpNos) numbers << Literal(n);
    // Numbers A1 and A2 become ARRAY['A1','A2']::varchar[]; without the cast PostgreSQL would type
    // the array as text[]. The list is not split here, whatever its length.
    return {QStringLiteral("SELECT hx_log_access(") + Literal(c.userId) + u',' +
            Literal(c.program) + u',' + Literal(code) + u',' + Literal(c.branch) +
            QStringLiteral(",ARRAY[") + numbers.join(u',') + QStringLiteral("]::varchar[],") +
            PurposeLiteral(purpose) + u')'};
  }
  // The database's own time in UTC, and on SQL Server its login; SQLite has no login.
  const bool sqlServer = engine == LogEngine::SqlServer;
  const QString head = QStringLiteral(
      "INSERT INTO HX_ACCESS (AT, DB_USER, USER_ID, PROGRAM, ACTION, BRANCH, EMP_NO, PURPOSE) "
      "VALUES ");
  // Both expressions give "YYYY-MM-DD HH:MM:SS.fff", so comparing AT as text compares times.
  // VARCHAR(23) cuts SQL Server's longer fraction to milliseconds.
  const QString at = sqlServer ? QStringLiteral("CONVERT(VARCHAR(23), SYSUTCDATETIME(), 121)")
                               : QStringLiteral("strftime('%Y-%m-%d %H:%M:%f', 'now')");
  const QString common = at + u',' +
                         (sqlServer ? QStringLiteral("SUSER_SNAME()") : Literal(c.account)) + u',' +
                         Literal(c.userId) + u',' + Literal(c.program) + u',' + Literal(code) +
                         u',' + Literal(c.branch) + u',';
  const QString tail = u',' + PurposeLiteral(purpose) + u')';
  QStringList out;
  // 1200 employees give rows 0-499, 500-999 and 1000-1199, so three statements. SQL Server refuses
  // more than 1000 rows in one VALUES list, so kRowsPerInsert must not exceed that.
  for (qsizetype start = 0; start < storedEmpNos.size(); start += kRowsPerInsert) {
    QString sql = head;
    const qsizetype end = std::min<qsizetype>(storedEmpNos.size(), start + kRowsPerInsert);
    for (qsizetype i = start; i < end; ++i) {
      if (i > start) sql += u',';
      sql += u'(' + common + Literal(storedEmpNos.at(i)) + tail;
    }
    out << sql;
  }
  return out;
}

void LogAccess(Gateway& gateway, const AccessContext& context, Action action,
               const QStringList& storedEmpNos, const std::optional<QString>& purpose) {
  if (gateway.DataMode() != kDataModeDirect || storedEmpNos.isEmpty()) return;
  const Connection* connection = gateway.DbConnection();
  // Without a connection the name is empty, which selects the plain INSERT form.
  const LogEngine engine = LogEngineOf(connection ? connection->dbmsName() : QString());
  for (const QString& sql : AccessLogStatements(engine, context, action, storedEmpNos, purpose)) {
    if (engine == LogEngine::PostgreSql) {
      // The PostgreSQL statement is a SELECT and so yields a result, though nothing reads it; the
      // lease covers it until the end of this pass.
      const ResultLease lease(gateway);
      gateway.OpenQuery(sql);
    } else {
      gateway.ExecuteStatement(sql);
    }
  }
}

std::vector<Purpose> ReadPurposes(Gateway& gateway) {
  const ResultLease lease(gateway);
  gateway.OpenQuery(
      QStringLiteral("SELECT PURPOSE_CODE, PURPOSE_DESC FROM HXC12 ORDER BY PURPOSE_CODE"));
  ResultSet& rs = gateway.SharedResult();
  std::vector<Purpose> out;
  for (; !rs.eof(); rs.moveNext()) {
    out.push_back(
        {TrimValue(rs.value(0).value_or(QString())), TrimValue(rs.value(1).value_or(QString()))});
  }
  return out;
}

}  // namespace hx::access
