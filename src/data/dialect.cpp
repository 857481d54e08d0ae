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

// End of the number literal that starts at `i` (digits with an optional point and
// exponent, e.g. 12, 1.5, .5, 1E+5), or `i` when there is none there.
qsizetype NumberEnd(const QString& sql, qsizetype i) {
  const qsizetype n = sql.size();
  qsizetype j = i;
  bool digits = false;
  while (j < n && sql[j].isDigit()) {
    ++j;
    digits = true;
  }
  if (j < n && sql[j] == QLatin1Char('.')) {
    ++j;
    while (j < n && sql[j].isDigit()) {
      ++j;
      digits = true;
    }
  }
  if (!digits) return i;
  if (j < n && (sql[j] == QLatin1Char('e') || sql[j] == QLatin1Char('E'))) {
    qsizetype k = j + 1;
    if (k < n && (sql[k] == QLatin1Char('+') || sql[k] == QLatin1Char('-'))) ++k;
    if (k < n && sql[k].isDigit()) {
      while (k < n && sql[k].isDigit()) ++k;
      j = k;
    }
  }
  if (j < n && IsWordChar(sql[j])) return i;  // 1abc is a name, not a number
  return j;
}

// True when the operand that ends just before `end` (blanks skipped) is a number literal.
bool NumberBefore(const QString& sql, qsizetype end) {
  qsizetype j = end;
  while (j > 0 && sql[j - 1].isSpace()) --j;
  const qsizetype last = j;
  while (j > 0 && (IsWordChar(sql[j - 1]) || sql[j - 1] == QLatin1Char('.') ||
                   ((sql[j - 1] == QLatin1Char('+') || sql[j - 1] == QLatin1Char('-')) && j > 1 &&
                    (sql[j - 2] == QLatin1Char('e') || sql[j - 2] == QLatin1Char('E'))))) {
    --j;
  }
  if (j == last) return false;
  return NumberEnd(sql, j) == last && j < last;
}

// True when the operand that starts after the `+` at `plus` is a number literal, with or
// without its own signs.
bool NumberAfter(const QString& sql, qsizetype plus) {
  const qsizetype n = sql.size();
  qsizetype j = plus + 1;
  for (;;) {
    while (j < n && sql[j].isSpace()) ++j;
    if (j + 1 < n && sql[j] == QLatin1Char('-') && sql[j + 1] == QLatin1Char('-')) {
      j = sql.indexOf(QLatin1Char('\n'), j);
      if (j < 0) return false;
      continue;
    }
    if (j + 1 < n && sql[j] == QLatin1Char('/') && sql[j + 1] == QLatin1Char('*')) {
      j = sql.indexOf(QLatin1String("*/"), j + 2);
      if (j < 0) return false;
      j += 2;
      continue;
    }
    if (j < n && (sql[j] == QLatin1Char('+') || sql[j] == QLatin1Char('-'))) {
      ++j;
      continue;
    }
    break;
  }
  return j < n && NumberEnd(sql, j) > j;
}

}  // namespace

bool NeedsPlusRewrite(const QString& dbmsName) {
  return !IsSqlServerDialect(dbmsName) &&
         !dbmsName.contains(QLatin1String("PostgreSQL"), Qt::CaseInsensitive);
}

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
    if (c == QLatin1Char('+') && EndsOperand(last) && !IsExponentSign(sql, i) &&
        !NumberBefore(sql, i) && !NumberAfter(sql, i)) {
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
