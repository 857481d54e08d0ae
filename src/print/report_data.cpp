/*
 * Reads the employees of one branch from HXM01 and turns the stored values into the text that the
 * roster and the cards print. Both take the same path: the SQL is put together as text, ReadRows
 * fetches the rows as trimmed strings, and each cell is then picked by position. For the cards
 * that position follows from CardLines and KindOf, by which CardsSql lays the columns out and
 * ReadCards takes them back, so the two functions must change together.
 */
#include "print/report_data.h"

#include "common/dates.h"
#include "data/gateway.h"
#include "data/query_helpers.h"
#include "record/code_list.h"
#include "record/employee_record.h"

#include <QScopeGuard>

#include <algorithm>
#include <string_view>

namespace hx::print {
namespace {

// The branch and the employee number enter the SQL through here, quotes doubled; table and column
// names are inserted as they are, since they come from tables in the code.
QString Quoted(const QString& text) {
  return QLatin1Char('\'') + DoubledQuotes(text) + QLatin1Char('\'');
}

// The status clause of the maintenance window's list.
QString StatusClause(const StatusFilter& f) {
  if (f.onDuty && !f.offDuty) return QStringLiteral(" AND (STATUS_CODE = '1' ) ");
  if (!f.onDuty && f.offDuty) {
    return QStringLiteral(
        " and ((STATUS_CODE = '2' OR STATUS_CODE = '3') AND STATUS_CODE <> '' AND STATUS_CODE IS "
        "NOT NULL) ");
  }
  // Both boxes or neither means no condition, so rows with an empty or NULL status are included,
  // which neither single choice would return.
  return {};
}

// A subquery instead of a join keeps the employee's row when the code has no entry, with NULL as
// the description, and MAX leaves one value if a code occurs twice. The code column must have the
// same name in HXM01 and in the code table, as %3 stands for both.
QString Description(const char* table, const char* codeColumn, const char* descColumn) {
  return QStringLiteral("(SELECT MAX(%1) FROM %2 WHERE %3=HXM01.%3)")
      .arg(QLatin1String(descColumn), QLatin1String(table), QLatin1String(codeColumn));
}

// Drops the two leading characters, the branch part: 010042 is shown as 0042.
QString ShownEmpNo(const QString& stored) { return stored.mid(2); }

// Rows of `sql`, every cell as trimmed text (NULL as empty).
std::vector<std::vector<QString>> ReadRows(Gateway& gateway, const QString& sql) {
  // Set up before the query is opened, so the shared result is released even when opening or
  // reading throws. The rows are copies and stay valid afterwards.
  auto release = qScopeGuard([&] { gateway.ReleaseResult(); });
  gateway.OpenQuery(sql);
  ResultSet& rs = gateway.SharedResult();
  std::vector<std::vector<QString>> rows;
  rows.reserve(static_cast<std::size_t>(rs.recordCount()));
  for (; !rs.eof(); rs.moveNext()) {
    std::vector<QString> row;
    for (int k = 0; k < rs.columnCount(); ++k)
      row.push_back(TrimValue(rs.value(k).value_or(QString())));
    rows.push_back(std::move(row));
  }
  return rows;
}

// The card's fields in the order it prints them, and those that take its whole width; what
// each field is, its label included, is the record table's. An address prints with its
// postal code, which has no line of its own.
struct CardLine {
  const char* column;  // the key, EMP_NO, or a record column
  bool wide = false;
};

// Apart from EMP_NO, each name has to be one that FindField knows, because KindOf takes a missing
// field for the key.
const CardLine kCard[] = {
    {"EMP_NO"},        {"STATUS_CODE"},     {"NAME_CHI"},        {"NAME_ENG"},
    {"ID_NO"},         {"JOB_TITLE"},       {"BIRTH_DATE"},      {"SEX_TYPE"},
    {"ARRI_DATE"},     {"EMP_TYPE"},        {"MARR_TYPE"},       {"BLOOD_TYPE"},
    {"NATI_CODE"},     {"EDUC_GRADE"},      {"LAB_IN_DATE"},     {"LAB_OUT_DATE"},
    {"CONT_ST"},       {"CONT_END"},        {"OFF_DATE"},        {"EMP_CARD_NO"},
    {"TRANS_ACNT_NO"}, {"EMAIL"},           {"TEL_CONT"},        {"TEL_CONT_1"},
    {"MOBILE_PHONE"},  {"EDUC_DESC", true}, {"ADDR_DOMI", true}, {"ADDR_CONT", true},
    {"REMK_1", true},  {"REMK", true},      {"EMER_NAME_CHI"},   {"EMER_RELA"},
    {"EMER_CELL"},     {"EMER_TEL_O"},      {"EMER_TEL_H"},
};

// The card's lines: those above, then any other field of the record in the table's order,
// so that a new field prints without a line here. The photo path and the postal codes have
// their own places.
const std::vector<CardLine>& CardLines() {
  // Built on the first call and the same list from then on, which keeps the SQL and the reading of
  // its rows in step.
  static const std::vector<CardLine> lines = [] {
    std::vector<CardLine> out(std::begin(kCard), std::end(kCard));
    auto listed = [&out](std::string_view column) {
      return std::any_of(out.begin(), out.end(),
                         [column](const CardLine& l) { return column == l.column; });
    };
    const auto fields = employee::RecordFields();
    for (const employee::RecordField& f : fields) {
      // A field is a postal code when another field names it as its zipColumn. The null test comes
      // first, as a string_view must not be made from a null pointer.
      const bool zip = std::any_of(fields.begin(), fields.end(), [&f](const auto& other) {
        return other.zipColumn && std::string_view(other.zipColumn) == f.column;
      });
      // `listed` looks at the list as it grows, so a column added here is not added a second time.
      if (!zip && !f.has(employee::kNotExported) && !listed(f.column)) out.push_back({f.column});
    }
    return out;
  }();
  return lines;
}

enum class Kind { Text, Date, Code, Status, EmpNo, Zip };

// How a card line reads its value; `field` is nullptr for the key.
Kind KindOf(const employee::RecordField* field) {
  // The status and the postal code are tested before the switch, since they override the kind the
  // record table gives the field.
  if (!field) return Kind::EmpNo;
  if (QLatin1String(field->column) == QLatin1String("STATUS_CODE")) return Kind::Status;
  if (field->zipColumn) return Kind::Zip;
  switch (field->kind) {
    case employee::FieldKind::RocDate:
      return Kind::Date;
    case employee::FieldKind::Code:
      return Kind::Code;
    case employee::FieldKind::Text:
    case employee::FieldKind::MultiLine:
      break;
  }
  return Kind::Text;
}

}  // namespace

// Follows the same cases as StatusClause, so that the caption names the rows actually selected;
// both or neither reads 全部.
QString FilterCaption(const StatusFilter& f) {
  if (f.onDuty && !f.offDuty) return QStringLiteral("在籍");
  if (!f.onDuty && f.offDuty) return QStringLiteral("未在籍");
  return QStringLiteral("全部");
}

// A code other than these three, an empty one included, is shown as stored. Code 3 has its own
// text here, though the filter counts it with 2 as off the books.
QString StatusText(const QString& code) {
  if (code == QLatin1String("1")) return QStringLiteral("在籍");
  if (code == QLatin1String("2")) return QStringLiteral("未在籍");
  if (code == QLatin1String("3")) return QStringLiteral("留職停薪");
  return code;
}

// A blank date stays blank and never reaches the conversion.
QString RocDate(const QString& stored) {
  if (TrimValue(stored).isEmpty()) return {};
  return FormatRocDate(ToRocDate(stored));
}

std::vector<RosterRow> ReadRoster(Gateway& gateway, const QString& branch,
                                  const StatusFilter& filter) {
  const QString sql = QStringLiteral(" Select EMP_NO,NAME_CHI,") +
                      Description("HXC08", "JOB_TITLE", "JOB_TITLE_DESC") +
                      QStringLiteral(",ARRI_DATE,STATUS_CODE,TEL_CONT,MOBILE_PHONE ") +
                      QStringLiteral(" From HXM01  Where BRANCH=") + Quoted(branch) +
                      StatusClause(filter) + QStringLiteral(" Order By EMP_NO");
  std::vector<RosterRow> out;
  for (const auto& r : ReadRows(gateway, sql)) {
    // The indexes follow the SELECT above, with r[2] the job title's description. The telephone is
    // TEL_CONT, or MOBILE_PHONE when that is empty.
    out.push_back({r[0], ShownEmpNo(r[0]), r[1], r[2], RocDate(r[3]), StatusText(r[4]),
                   r[5].isEmpty() ? r[6] : r[5]});
  }
  return out;
}

// A line takes one column, or two for a code or an address: with a code at position 5, its
// description is at 6 and the next line starts at 7.
QString CardsSql(const QString& branch, const StatusFilter& filter,
                 const std::optional<QString>& storedEmpNo) {
  // Per field its column, then for a code its description or for an address its postal code.
  QStringList columns;
  for (const CardLine& line : CardLines()) {
    columns << QString::fromLatin1(line.column);
    const employee::RecordField* field = employee::FindField(line.column);
    const Kind kind = KindOf(field);
    if (kind == Kind::Code) {
      const employee::CodeTable& t = employee::CodeTables()[field->codeTable];
      columns << Description(t.table, field->column, t.descColumn);
    }
    if (kind == Kind::Zip) columns << QString::fromLatin1(field->zipColumn);
  }
  // Last, because ReadCards expects the photo path right after the columns of the lines.
  columns << QStringLiteral("PIC_PATH");
  QString sql = QStringLiteral(" Select ") + columns.join(QLatin1Char(',')) +
                QStringLiteral("  From HXM01  Where BRANCH=") + Quoted(branch);
  // One employee is found whatever their status, but still only within the branch.
  if (storedEmpNo) {
    sql += QStringLiteral(" AND EMP_NO=") + Quoted(*storedEmpNo);
  } else {
    sql += StatusClause(filter);
  }
  return sql + QStringLiteral(" Order By EMP_NO");
}

std::vector<EmployeeCard> ReadCards(Gateway& gateway, const QString& branch,
                                    const StatusFilter& filter,
                                    const std::optional<QString>& storedEmpNo,
                                    const access::Viewer& viewer) {
  const QString sql = CardsSql(branch, filter, storedEmpNo);
  std::vector<EmployeeCard> cards;
  for (const auto& r : ReadRows(gateway, sql)) {
    EmployeeCard card;
    // Walks the row as CardsSql laid it out: one step per line, and a second inside the Code and
    // Zip cases. A step missed here would shift all later fields of the card.
    std::size_t k = 0;
    for (const CardLine& line : CardLines()) {
      const employee::RecordField* field = employee::FindField(line.column);
      QString value = r[k++];
      switch (KindOf(field)) {
        case Kind::Text:
          value = viewer.Shown(line.column, value);
          break;
        case Kind::Date:
          value = RocDate(value);
          break;
        case Kind::Status:
          value = StatusText(value);
          break;
        // The card keeps both forms of the number, while its printed line shows the short one.
        case Kind::EmpNo:
          card.storedEmpNo = value;
          card.empNo = ShownEmpNo(value);
          value = card.empNo;
          break;
        case Kind::Code: {
          // A code missing from its table still shows, as itself.
          const QString desc = r[k++];
          if (!desc.isEmpty()) value = desc;
          break;
        }
        case Kind::Zip: {
          const QString zip = r[k++];
          if (!zip.isEmpty()) value = zip + QLatin1Char(' ') + value;
          break;
        }
      }
      // Taken after the switch, so the card's name is the same text as its line, as viewer.Shown
      // returned it.
      if (QLatin1String(line.column) == QLatin1String("NAME_CHI")) card.name = value;
      card.fields.push_back({field ? field->PrintLabel() : employee::KeyLabel(), value, line.wide});
    }
    // k has now passed the columns of the last line and stands on PIC_PATH.
    card.photoPath = r[k];
    cards.push_back(std::move(card));
  }
  return cards;
}

// Gives the branch and its name, such as "01 Name", or the branch alone when no name is found or
// it is blank.
QString BranchCaption(Gateway& gateway, const QString& branch) {
  const QString name = TrimValue(QueryValue(
      gateway, QStringLiteral("Select BRANCH_NAME From HXM00 Where BRANCH=") + Quoted(branch)));
  return name.isEmpty() ? branch : branch + QLatin1Char(' ') + name;
}

}  // namespace hx::print
