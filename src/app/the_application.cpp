/*
 * Parses the suite's quoted argument convention into session fields, merges a user's permission
 * flags and builds the report connection string. The constructor sends its text through
 * ParseQuotedArgs and assigns the items by position; QuotedArgumentText writes that form for
 * another program. GetUserProgPermit hands its stored user to the free UserProgPermit, which code
 * without a theApplication can call directly.
 */
#include "app/the_application.h"

#include "data/connection.h"
#include "data/query_helpers.h"

#include <QByteArray>

#include <sqlext.h>

namespace hx {
namespace {

// The answer as a 255-byte buffer holds it, up to its terminating zero.
QString InfoText(const Connection* connection, SQLUSMALLINT type) {
  if (connection == nullptr) return {};
  QByteArray bytes = connection->infoText(type).toUtf8();
  // The limit counts UTF-8 bytes, leaving one of the 255 for the zero: of 100 Chinese characters
  // at three bytes each, 84 whole ones fit.
  if (bytes.size() > 254) bytes.truncate(254);
  return QString::fromUtf8(bytes);
}

}  // namespace

theApplication::theApplication(const QString& argumentText) {
  const QStringList items = ParseQuotedArgs(argumentText);
  QString* fields[] = {&corpNo_,   &userId_,   &connect_, &corpDesc_,
                       &userName_, &password_, &para1_,   &para2_};
  // Item 0 is the empty text, so item n fills fields[n - 1]. Missing items leave their fields
  // empty and items after the eighth are ignored; the array's order is the argument order.
  for (int n = 1; n < items.size() && n <= 8; ++n) *fields[n - 1] = items.at(n);
}

// Splits at blanks outside quotes; runs of blanks give no items, but a quoted empty text does. For
// example, A "B C" "" gives the empty item 0, then A, then B C, then an empty item.
QStringList theApplication::ParseQuotedArgs(const QString& text) {
  enum { Between, Plain, Quoted } state = Between;
  QStringList items{QString()};
  QString current;
  const QChar quote(u'"');
  const QChar blank(u' ');
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar ch = text.at(i);
    switch (state) {
      case Between:
        if (ch == quote) {
          state = Quoted;
        } else if (ch != blank) {
          current += ch;
          state = Plain;
        }
        break;
      case Plain:
        if (ch == blank) {
          items << current;
          current.clear();
          state = Between;
        } else {
          current += ch;
        }
        break;
      case Quoted:
        if (ch == quote) {
          // A quote closes the item only before a blank or at the end. Otherwise it is kept as
          // text and the item goes on as a plain one, so "a"b c" gives a"b and c".
          const bool closes = i + 1 >= text.size() || text.at(i + 1) == blank;
          if (closes) {
            items << current;
            current.clear();
            state = Between;
          } else {
            current += ch;
            state = Plain;
          }
        } else {
          current += ch;
        }
        break;
    }
  }
  // Keeps the last item when the text ends without a blank, or inside an open quote.
  if (state != Between) items << current;
  return items;
}

QString theApplication::GetUserProgPermit(Gateway& gateway, const QString& programCode) const {
  return UserProgPermit(gateway, userId_, programCode);
}

// A Y at a position in one row stays Y in the result; other positions come from the last row that
// is not NULL. Rows "YN" and "NNY" merge to "YNY". No rows give an empty text.
QString UserProgPermit(Gateway& gateway, const QString& userId, const QString& programCode) {
  const QString sql = QStringLiteral(" Select AUTHORITY FROM PMT05 WHERE ") +
                      QStringLiteral(" GP_ID in (select GP_ID from PMT04 Where USER_ID ='") +
                      DoubledQuotes(userId) + QStringLiteral("') And ") +
                      QStringLiteral(" PROG_ID ='") + DoubledQuotes(programCode) +
                      QStringLiteral("'") + QStringLiteral(" ORDER BY PROG_ID ");
  const ResultLease lease(gateway);
  gateway.OpenQuery(sql);
  ResultSet& rs = gateway.SharedResult();
  QString result;
  if (rs.recordCount() > 0) {
    QString working(20, QLatin1Char(' '));
    for (; !rs.eof(); rs.moveNext()) {
      if (const auto& v = rs.value(0)) {
        // Fixing the width at 20 keeps every index of the merge below in range, however long the
        // stored flags are. A NULL row leaves `working` as the previous merge.
        working = TrimValue(*v).left(20).leftJustified(20, QLatin1Char(' '));
      }
      for (qsizetype i = 0; i < result.size(); ++i) {
        if (result.at(i) == QLatin1Char('Y')) working[i] = QLatin1Char('Y');
      }
      qsizetype end = working.size();
      while (end > 0 && working.at(end - 1) == QLatin1Char(' ')) --end;
      result = working.left(end);
    }
  }
  return result;
}

QString theApplication::rptRmtConn(const Connection* handle) const {
  QString dsn = GetDataSourceName(handle);
  // The fixed name also serves when there is no connection, since InfoText then gives an empty
  // text.
  if (TrimValue(dsn).isEmpty()) dsn = QStringLiteral("ACCDS1");
  const QString db = GetDatabaseName(handle);
  return QStringLiteral("DSN=") + dsn + QStringLiteral(";DSQ=") + db + QStringLiteral(";UID=") +
         userId_ + QStringLiteral(";PWD=") + password_ + QStringLiteral(";");
}

QString theApplication::GetDataSourceName(const Connection* handle) {
  return InfoText(handle, SQL_DATA_SOURCE_NAME);
}

QString GetDatabaseName(const Connection* handle) { return InfoText(handle, SQL_DATABASE_NAME); }

QString QuotedArgumentText(const QStringList& arguments) {
  QStringList parts;
  for (const QString& a : arguments) {
    parts << ((a.isEmpty() || a.contains(QLatin1Char(' ')))
                  ? QStringLiteral("\"") + a + QStringLiteral("\"")
                  : a);
  }
  return parts.join(QLatin1Char(' '));
}

}  // namespace hx
