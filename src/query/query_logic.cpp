#include "query/query_logic.h"

#include "data/query_helpers.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace hx::query {
namespace {

bool IsBlank(QChar ch) {
  return ch == QLatin1Char(' ') || ch == QLatin1Char('\t') || ch == QLatin1Char('\n') ||
         ch == QLatin1Char('\r');
}

// The longest leading number of `text` with blanks skipped anywhere in it (" 1 2" reads
// 12). Unlike NumberValue, a comma ends the number.
double LeadingNumber(const QString& text) {
  std::string s;
  for (const QChar ch : text) {
    if (IsBlank(ch)) continue;
    const char16_t u = ch.unicode();
    s.push_back(u < 128 ? static_cast<char>(u) : '\x7f');
  }
  const auto isDigit = [&](std::size_t i) { return i < s.size() && s[i] >= '0' && s[i] <= '9'; };
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t digits = 0;
  while (isDigit(i)) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    std::size_t j = i + 1;
    while (isDigit(j)) ++j, ++digits;
    if (digits > 0) i = j;
  }
  if (digits == 0) return 0.0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    if (isDigit(j)) {
      while (isDigit(j)) ++j;
      i = j;
    }
  }
  const double value = std::strtod(s.substr(0, i).c_str(), nullptr);
  // Beyond what a double holds there is no sequence number to write.
  return std::isfinite(value) ? value : 0.0;
}

}  // namespace

QString ResultFormat() {
  return QStringLiteral(
      "^序號|^選擇|<分校|<分校名稱   |<員工編號    |<員工姓名             |<職稱       "
      "|<到職日期  |<離職日期  |<狀態      ");
}

bool NoCriteria(const QueryCriteria& c) {
  return c.branch.isEmpty() && c.empNo.isEmpty() && c.nameChi.isEmpty();
}

QString NumberPart(const QString& text) {
  // Halves round away from zero, as the number format does.
  const double rounded = std::round(LeadingNumber(text));
  QString digits = QString::number(std::fabs(rounded), 'f', 0);
  if (digits.size() < 4) digits = QString(4 - digits.size(), QLatin1Char('0')) + digits;
  return rounded < 0 ? QLatin1Char('-') + digits : digits;
}

QString EmployeeQuerySql(const QueryCriteria& c) {
  // A NULL English name must not make the joined name NULL.
  const QString branch = DoubledQuotes(c.branch);
  QString sql =
      QStringLiteral("select BRANCH,''") +
      QStringLiteral(",EMP_NO,NAME_CHI+' '+COALESCE(NAME_ENG,'')") +
      QStringLiteral(",(select JOB_TITLE_DESC FROM HXC08 WHERE JOB_TITLE=HXM01.JOB_TITLE)") +
      QStringLiteral(",ARRI_DATE,OFF_DATE,STATUS_CODE,OFF_TYPE ") +
      QStringLiteral(" from HXM01 where 1=1") + QStringLiteral(" AND BRANCH = '") + branch +
      QStringLiteral("' ");
  if (!c.empNo.isEmpty()) {
    // The user may type the whole stored number or only the sequence after the branch code.
    sql += QStringLiteral(" and (EMP_NO=") + SqlLiteral(c.empNo) +
           QStringLiteral(" OR EMP_NO = '") + branch + NumberPart(c.empNo) + QStringLiteral("') ");
  }
  if (!c.nameChi.isEmpty()) {
    sql +=
        QStringLiteral(" and NAME_CHI LIKE '%") + DoubledQuotes(c.nameChi) + QStringLiteral("%' ");
  }
  if (!c.onDuty && c.offDuty) {
    sql += QStringLiteral(" AND (STATUS_CODE = '2' OR STATUS_CODE = '3') ");
  } else if (c.onDuty && !c.offDuty) {
    sql += QStringLiteral(" AND (STATUS_CODE = '1' ) ");
  }
  sql += QStringLiteral(" order by BRANCH,  EMP_NO");
  return sql;
}

QString StatusText(const QString& cell) {
  const QString code = cell.toUpper();
  if (code == QLatin1String("1")) return QStringLiteral("1-在籍");
  if (code == QLatin1String("2")) return QStringLiteral("2-未在籍");
  if (code == QLatin1String("3")) return QStringLiteral("3-留職停薪");
  return cell;
}

void AppendStatusText(std::string_view cell, std::string& out) {
  // Only "1", "2" and "3" have captions, and no other text upper-cases to one of them.
  if (cell == "1") {
    out += "1-在籍";
  } else if (cell == "2") {
    out += "2-未在籍";
  } else if (cell == "3") {
    out += "3-留職停薪";
  } else {
    out += cell;
  }
}

}  // namespace hx::query
