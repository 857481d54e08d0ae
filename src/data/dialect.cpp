#include "data/dialect.h"

namespace hx {
namespace {

bool IsWordChar(QChar c) {
  return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('@') ||
         c == QLatin1Char('#') || c == QLatin1Char('$');
}

// True when the `+` at `i` is the sign of an exponent (1E+5): the text before it is a
// number that stands alone, digits with an optional point, then E.
bool IsExponentSign(const QString& sql, qsizetype i) {
  if (i < 2) return false;
  const QChar e = sql[i - 1];
  if (e != QLatin1Char('e') && e != QLatin1Char('E')) return false;
  qsizetype j = i - 2;
  bool digits = false;
  while (j >= 0 && (sql[j].isDigit() || sql[j] == QLatin1Char('.'))) {
    digits = digits || sql[j].isDigit();
    --j;
  }
  return digits && (j < 0 || !IsWordChar(sql[j]));
}

// True when a `+` after `last` (the last character outside blanks and comments, or none)
// is a binary operator: it follows an operand, not an opening bracket, comma or operator.
bool EndsOperand(QChar last) {
  return IsWordChar(last) || last == QLatin1Char(')') || last == QLatin1Char('\'') ||
         last == QLatin1Char('"') || last == QLatin1Char(']') || last == QLatin1Char('.');
}

}  // namespace

// Engines that concatenate with `+` themselves: Microsoft SQL Server (also Azure SQL and
// SQL Server through FreeTDS) and Sybase's SQL Server / Adaptive Server Enterprise.
bool IsSqlServerDialect(const QString& dbmsName) {
  return dbmsName.contains(QLatin1String("SQL Server"), Qt::CaseInsensitive) ||
         dbmsName.contains(QLatin1String("Adaptive Server"), Qt::CaseInsensitive);
}

QString RewritePlusConcat(const QString& sql) {
  QString out;
  out.reserve(sql.size() + sql.size() / 8);
  const qsizetype n = sql.size();
  QChar last;  // null: nothing significant yet
  qsizetype i = 0;
  while (i < n) {
    const QChar c = sql[i];
    const QChar next = i + 1 < n ? sql[i + 1] : QChar();

    // Literal or quoted name: copied as it stands up to its closing quote, where a doubled
    // quote stays inside. An unterminated one runs to the end of the text.
    if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('[')) {
      const QChar close = c == QLatin1Char('[') ? QLatin1Char(']') : c;
      qsizetype j = i + 1;
      while (j < n) {
        if (sql[j] == close) {
          if (j + 1 < n && sql[j + 1] == close) {
            j += 2;
            continue;
          }
          ++j;
          break;
        }
        ++j;
      }
      out += QStringView(sql).mid(i, j - i);
      last = close;
      i = j;
      continue;
    }
    if (c == QLatin1Char('-') && next == QLatin1Char('-')) {
      qsizetype j = sql.indexOf(QLatin1Char('\n'), i);
      j = j < 0 ? n : j;
      out += QStringView(sql).mid(i, j - i);
      i = j;
      continue;
    }
    if (c == QLatin1Char('/') && next == QLatin1Char('*')) {
      // SQL Server nests block comments.
      int depth = 0;
      qsizetype j = i;
      while (j < n) {
        if (sql[j] == QLatin1Char('/') && j + 1 < n && sql[j + 1] == QLatin1Char('*')) {
          ++depth;
          j += 2;
        } else if (sql[j] == QLatin1Char('*') && j + 1 < n && sql[j + 1] == QLatin1Char('/')) {
          j += 2;
          if (--depth == 0) break;
        } else {
          ++j;
        }
      }
      out += QStringView(sql).mid(i, j - i);
      i = j;
      continue;
    }
    if (c == QLatin1Char('+') && EndsOperand(last) && !IsExponentSign(sql, i)) {
      out += QLatin1String("||");
      last = c;
      ++i;
      continue;
    }
    out += c;
    if (!c.isSpace()) last = c;
    ++i;
  }
  return out;
}

}  // namespace hx
