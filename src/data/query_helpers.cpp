/*
 * Builds select statements from delimited field, key and value lists, runs them through a Gateway
 * and returns the answers as text or as a grid. A look-up first checks that table and fields are
 * named, then composes its SQL and reads the gateway's shared result to the end under a lease. The
 * SQL-only variants use the same composers, so they return the statement the look-ups run. Key
 * values are quoted by SqlLiteral; names and free-form criteria enter the SQL as written.
 */
#include "data/query_helpers.h"

#include "common/dates.h"
#include "common/split_token.h"
#include "common/text_helpers.h"
#include "data/gateway.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace hx {
namespace {

const QString kBlank = QStringLiteral(" ");

// Each missing name adds a part that begins with "、", so the caller drops the first character; an
// empty result means both are present.
QString MissingNamesPrompt(const QString& fields, const QString& table) {
  QString prompt;
  if (table.isEmpty()) prompt += QStringLiteral("、資料表單(Table)");
  if (fields.isEmpty()) prompt += QStringLiteral("、欄位(Field)");
  return prompt;
}

// " where k1=v1 and k2=v2" from parallel key and value lists.
QString KeyConditions(const QString& keyList, const QString& valueList, const QString& separator,
                      const QString& equals) {
  QString keys = keyList;
  QString vals = valueList;
  if (keys.isEmpty()) return {};
  QString cond;
  // The keys drive the loop, which ends because SplitToken takes each item off the list; surplus
  // values are ignored.
  while (!keys.isEmpty()) {
    const QString v = SplitToken(vals, separator);
    const QString k = SplitToken(keys, separator);
    cond += QStringLiteral(" and ") + k + equals + SqlLiteral(v);
  }
  // mid(4) drops the first " and" but keeps the next blank: keys "a;b" with values "1;2" give "
  // where a='1' and b='2'".
  return QStringLiteral(" where") + cond.mid(4);
}

bool StartsWithLower(const QString& text, const QString& prefix) {
  return text.toLower().startsWith(prefix);
}

struct ValuesQuery {
  QString sql;
  int lastColumn = 0;  // columns 0..lastColumn are read
};

ValuesQuery ComposeValuesQuery(const QString& fieldList, const QString& table,
                               const std::optional<QString>& criteria,
                               const std::optional<QString>& values, const QString& separator) {
  QString fields = fieldList;
  // JoinTokens returns items - 1, which is the last column index: "a;b;c" becomes "a,b,c" with n =
  // 2.
  const qint16 n = JoinTokens(fields, separator.trimmed(), QStringLiteral(","));
  QString sql = QStringLiteral("select ") + fields + QStringLiteral(" from ") + table;
  // Criteria alone are free text, given a " where " unless they begin with " where" or " order
  // by". Criteria with values are parallel lists. Values without criteria add nothing.
  if (criteria && !values) {
    if (!criteria->isEmpty()) {
      if (!StartsWithLower(*criteria, QStringLiteral(" where")) &&
          !StartsWithLower(*criteria, QStringLiteral(" order by"))) {
        sql += QStringLiteral(" where ");
      }
      sql += *criteria;
    }
  } else if (criteria && values) {
    sql += KeyConditions(*criteria, *values, separator, QStringLiteral("="));
  }
  return {sql, n};
}

struct RowsQuery {
  QString sql;
  int fieldCount = 0;
};

RowsQuery ComposeRowsQuery(const QString& fieldList, const QString& table,
                           const std::optional<QString>& criteria,
                           const std::optional<QString>& values, const QString& separator) {
  QString fields = fieldList;
  QString list;
  int n = 0;
  while (!fields.isEmpty()) {
    list += QStringLiteral(",") + SplitToken(fields, separator);
    ++n;
  }
  const QString joined = list.mid(1);
  QString sql = QStringLiteral("select ") + joined + QStringLiteral(" from ") + table;
  if (criteria && !values) {
    if (!criteria->isEmpty()) {
      if (!StartsWithLower(*criteria, QStringLiteral(" where"))) sql += QStringLiteral(" where ");
      sql += *criteria;
    }
  } else if (criteria && values) {
    sql += KeyConditions(*criteria, *values, separator, QStringLiteral(" = "));
  }
  QString orderList = joined;
  // mid(9) takes off a leading "distinct " with its blank, because the word cannot open an order
  // by list: "distinct a,b" sorts by "a,b".
  if (joined.toLower().contains(QStringLiteral("distinct"))) orderList = joined.mid(9);
  if (!sql.toLower().contains(QStringLiteral("order by"))) {
    sql += QStringLiteral(" order by ") + orderList;
  }
  return {sql, n};
}

}  // namespace

double NumberValue(const QString& value) {
  QString t = value;
  t.remove(QLatin1Char(' '));
  t.remove(QLatin1Char(','));
  return ScanNumber(t).value;
}

// Rounding to 15 digits removes binary noise: 0.1 + 0.2 is held as 0.30000000000000004 and comes
// out as "0.3".
QString NumberText(double value) {
  if (value == 0.0) return QStringLiteral("0");  // also -0
  // Fifteen significant digits, written out in plain decimals: never "5.19e+20".
  const double rounded = QString::number(value, 'g', 15).toDouble();
  char buffer[400];
  const auto [end, error] =
      std::to_chars(buffer, buffer + sizeof buffer, rounded, std::chars_format::fixed);
  if (error != std::errc()) return {};
  return QString::fromLatin1(buffer, end - buffer);
}

QString DoubledQuotes(const QString& text) {
  QString out = text;
  out.replace(QLatin1Char('\''), QStringLiteral("''"));
  return out;
}

// An unknown type or a number that is not finite sets ErrorFlag and leaves the accumulator
// untouched; success does not clear the flag.
QString SqlLiteral(const QString& value, int type, QString* accumulator, const QString& quote) {
  QString result;
  if (type == 0) {
    const QString text = TrimValue(value);
    result.reserve(text.size() + 2);
    for (const QChar ch : text) {
      result += ch;
      // Doubling keeps a quote inside the value from ending the literal: it's becomes 'it''s'. It
      // applies only to a one-character quote.
      if (quote.size() == 1 && ch == quote.at(0)) result += ch;
    }
  } else if (type == 1) {
    const double number = NumberValue(value);
    if (!std::isfinite(number)) {  // no decimal text for it
      ErrorFlag = QStringLiteral("Y");
      return {};
    }
    result = TrimValue(NumberText(number));
  } else {
    ErrorFlag = QStringLiteral("Y");
    return {};
  }
  result = quote + result + quote;
  if (accumulator) *accumulator += result;
  return result;
}

QString QueryValue(Gateway& gateway, const QString& sql) {
  const ResultLease lease(gateway);
  gateway.OpenQuery(sql);
  ResultSet& rs = gateway.SharedResult();
  QString result;
  for (; !rs.eof(); rs.moveNext()) {
    // Nulls are passed over and later rows overwrite earlier ones: 5, null, 7, null gives "7".
    if (const auto& v = rs.value(0)) result = TrimValue(*v);
  }
  return result;
}

qint16 JoinTokens(QString& list, const QString& delimiter, const QString& joiner, QString* output) {
  if (delimiter.isEmpty() || list.isEmpty()) return 0;
  QString out;
  // Starts at -1 so that the count ends at items - 1. A return of 0 means one item, or an empty
  // list or delimiter, where nothing is written.
  qint16 n = -1;
  QString work = list;
  while (!work.isEmpty()) {
    out += joiner + SplitToken(work, delimiter);
    ++n;
  }
  out.remove(0, joiner.size());
  if (output) {
    *output = out;
  } else {
    list = out;
  }
  return n;
}

QString LookupValuesSql(const QString& fields, const QString& table,
                        const std::optional<QString>& criteria,
                        const std::optional<QString>& values, const QString& separator) {
  if (!MissingNamesPrompt(fields, table).isEmpty()) return {};
  return ComposeValuesQuery(fields, table, criteria, values, separator).sql;
}

QString LookupRowsSql(const QString& fields, const QString& table,
                      const std::optional<QString>& criteria, const std::optional<QString>& values,
                      const QString& separator) {
  if (!MissingNamesPrompt(fields, table).isEmpty()) return {};
  return ComposeRowsQuery(fields, table, criteria, values, separator).sql;
}

QString LookupValues(Gateway& gateway, const QString& fields, const QString& table,
                     const std::optional<QString>& criteria, const std::optional<QString>& values,
                     const QString& separator) {
  const QString prompt = MissingNamesPrompt(fields, table);
  if (!prompt.isEmpty()) {
    return QStringLiteral("請輸入欲查詢的") + prompt.mid(1) + QStringLiteral("，\r\n") +
           QStringLiteral("(可以用分號';'隔開)！");
  }
  const ValuesQuery q = ComposeValuesQuery(fields, table, criteria, values, separator);
  const ResultLease lease(gateway);
  gateway.OpenQuery(q.sql);
  ResultSet& rs = gateway.SharedResult();
  QString out;
  for (; !rs.eof(); rs.moveNext()) {
    for (int i = 0; i <= q.lastColumn; ++i) {
      out += separator;
      // The separator goes in before the null test, so a null keeps its empty place: rows (1,
      // null) and (2, 3) give "1;;2;3".
      if (const auto& v = rs.value(i)) out += TrimValue(*v);
    }
  }
  return out.mid(1);
}

bool LookupRows(Gateway& gateway, const QString& fields, const QString& table, LookupGrid& out,
                const std::optional<QString>& criteria, const std::optional<QString>& values,
                const QString& separator) {
  if (!MissingNamesPrompt(fields, table).isEmpty()) {
    // No lease exists yet on this path, so the shared result is released by hand; `out` keeps its
    // old content.
    gateway.ReleaseResult();
    return false;
  }
  const RowsQuery q = ComposeRowsQuery(fields, table, criteria, values, separator);
  // One vector more than there are fields, so fields count from 1. Each starts with one empty row,
  // so the return value, not the size, tells whether rows were found.
  out.assign(static_cast<size_t>(q.fieldCount) + 1, std::vector<QString>(1));
  const ResultLease lease(gateway);
  gateway.OpenQuery(q.sql);
  ResultSet& rs = gateway.SharedResult();
  size_t r = 0;
  for (; !rs.eof(); rs.moveNext(), ++r) {
    for (auto& column : out) column.resize(r + 1);
    for (int k = 1; k <= q.fieldCount; ++k) {
      if (const auto& v = rs.value(k - 1)) out[static_cast<size_t>(k)][r] = TrimValue(*v);
    }
  }
  return r > 0;
}

}  // namespace hx
