#include "query/query_logic.h"

#include "common/text_helpers.h"
#include "data/query_helpers.h"

#include <cmath>

namespace hx::query {
namespace {

bool IsBlank(QChar ch) {
  return ch == QLatin1Char(' ') || ch == QLatin1Char('\t') || ch == QLatin1Char('\n') ||
         ch == QLatin1Char('\r');
}

// The longest leading number of `text` with blanks skipped anywhere in it (" 1 2" reads
// 12). Unlike NumberValue, a comma ends the number.
double LeadingNumber(const QString& text) {
  QString s;
  s.reserve(text.size());
  for (const QChar ch : text) {
    if (!IsBlank(ch)) s += ch;
  }
  const double value = ScanNumber(s).value;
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
  return ZeroPadded(std::round(LeadingNumber(text)), 4);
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
