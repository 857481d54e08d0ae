/*
 * Reads employees from the database into plain rows and cards that can be painted without further
 * queries. The list statements are built as text from the branch, a status clause and subselects
 * for code descriptions. They run on the gateway's shared result, whose cells are copied as
 * trimmed text before it is released. The roster picks its cells by fixed position, while the
 * cards walk one field table twice, first to build the column list and then to consume the cells
 * in the same order. Database errors pass through to the caller.
 */
#include "print/report_data.h"

#include "common/dates.h"
#include "data/gateway.h"
#include "data/query_helpers.h"

#include <QScopeGuard>

namespace hx::print {
namespace {

// Makes a SQL string literal: the text goes through DoubledQuotes and then between single quotes.
// Branches and employee numbers enter the statements through here.
QString Quoted(const QString& text) {
  return QLatin1Char('\'') + DoubledQuotes(text) + QLatin1Char('\'');
}

// The status clause of the maintenance window's list.
QString StatusClause(const StatusFilter& f) {
  // Both clauses begin with AND, so they must follow an existing Where condition. With both boxes
  // ticked or neither, the clause is empty, which also admits employees whose code is none of 1, 2
  // or 3.
  if (f.onDuty && !f.offDuty) return QStringLiteral(" AND (STATUS_CODE = '1' ) ");
  if (!f.onDuty && f.offDuty) {
    return QStringLiteral(
        " and ((STATUS_CODE = '2' OR STATUS_CODE = '3') AND STATUS_CODE <> '' AND STATUS_CODE IS "
        "NOT NULL) ");
  }
  return {};
}

// A correlated subselect on the outer HXM01 row. MAX makes it yield exactly one value, NULL when
// the code is not found, where a join could drop or repeat the employee. The code column must have
// the same name in both tables, since %3 stands for both.
QString Description(const char* table, const char* codeColumn, const char* descColumn) {
  return QStringLiteral("(SELECT MAX(%1) FROM %2 WHERE %3=HXM01.%3)")
      .arg(QLatin1String(descColumn), QLatin1String(table), QLatin1String(codeColumn));
}

QString ShownEmpNo(const QString& stored) { return stored.mid(2); }

// Rows of `sql`, every cell as trimmed text (NULL as empty).
std::vector<std::vector<QString>> ReadRows(Gateway& gateway, const QString& sql) {
  // Set before the query is opened, so the shared result is released also when OpenQuery or a
  // later read throws.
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

enum class Kind { Text, Date, Code, Status, EmpNo, Zip };

// One field of the card: the column, and for a code the table its description comes from.
struct CardSpec {
  const char* label;
  const char* column;
  Kind kind;
  bool wide;
  // For a Zip field this is not a table but the HXM01 column with the postal code. Kinds other
  // than Code and Zip leave both pointers null.
  const char* table = nullptr;
  const char* descColumn = nullptr;
};

// The order here is the order on the card. Code and Zip entries take two cells of the result, the
// others one: 35 entries with 7 codes and 2 addresses make 44 cells, so PIC_PATH is cell 44
// counted from 0.
const CardSpec kCard[] = {
    {"員工編號", "EMP_NO", Kind::EmpNo, false},
    {"員工狀態", "STATUS_CODE", Kind::Status, false},
    {"姓名(中文)", "NAME_CHI", Kind::Text, false},
    {"姓名(英文)", "NAME_ENG", Kind::Text, false},
    {"身份證/居留證", "ID_NO", Kind::Text, false},
    {"職稱", "JOB_TITLE", Kind::Code, false, "HXC08", "JOB_TITLE_DESC"},
    {"出生日期", "BIRTH_DATE", Kind::Date, false},
    {"性別", "SEX_TYPE", Kind::Code, false, "HXC10", "SEX_TYPE_DESC"},
    {"到職日期", "ARRI_DATE", Kind::Date, false},
    {"正/兼職", "EMP_TYPE", Kind::Code, false, "HXC06", "EMP_TYPE_DESC"},
    {"婚姻", "MARR_TYPE", Kind::Code, false, "HXC03", "MARR_TYPE_DESC"},
    {"血型", "BLOOD_TYPE", Kind::Code, false, "HXC09", "BLOOD_TYPE_DESC"},
    {"籍貫/國籍", "NATI_CODE", Kind::Code, false, "HXC01", "NATI_DESC"},
    {"最高學歷", "EDUC_GRADE", Kind::Code, false, "HXC04", "EDUC_GRADE_DESC"},
    {"勞健保加保日期", "LAB_IN_DATE", Kind::Date, false},
    {"勞健保退保日期", "LAB_OUT_DATE", Kind::Date, false},
    {"合約起日", "CONT_ST", Kind::Date, false},
    {"合約迄日", "CONT_END", Kind::Date, false},
    {"離職日期", "OFF_DATE", Kind::Date, false},
    {"員工卡號", "EMP_CARD_NO", Kind::Text, false},
    {"帳號", "TRANS_ACNT_NO", Kind::Text, false},
    {"電子郵件", "EMAIL", Kind::Text, false},
    {"電話", "TEL_CONT", Kind::Text, false},
    {"電話(二)", "TEL_CONT_1", Kind::Text, false},
    {"行動電話", "MOBILE_PHONE", Kind::Text, false},
    {"學歷說明", "EDUC_DESC", Kind::Text, true},
    {"戶籍地址", "ADDR_DOMI", Kind::Zip, true, "ZIP_CODE_DOMI"},
    {"通訊地址", "ADDR_CONT", Kind::Zip, true, "ZIP_CODE_CONT"},
    {"學經歷/專長", "REMK_1", Kind::Text, true},
    {"備註", "REMK", Kind::Text, true},
    {"緊急聯絡人", "EMER_NAME_CHI", Kind::Text, false},
    {"與員工關係", "EMER_RELA", Kind::Text, false},
    {"緊急聯絡人行動電話", "EMER_CELL", Kind::Text, false},
    {"緊急聯絡人電話(公)", "EMER_TEL_O", Kind::Text, false},
    {"緊急聯絡人電話(家)", "EMER_TEL_H", Kind::Text, false},
};

}  // namespace

// Tests the boxes exactly as StatusClause does, so the caption agrees with the rows; change both
// together.
QString FilterCaption(const StatusFilter& f) {
  if (f.onDuty && !f.offDuty) return QStringLiteral("在籍");
  if (!f.onDuty && f.offDuty) return QStringLiteral("未在籍");
  return QStringLiteral("全部");
}

QString StatusText(const QString& code) {
  if (code == QLatin1String("1")) return QStringLiteral("在籍");
  if (code == QLatin1String("2")) return QStringLiteral("未在籍");
  if (code == QLatin1String("3")) return QStringLiteral("留職停薪");
  return code;
}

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
    // The indexes follow the Select list above: r[2] is the job description, r[5] TEL_CONT and
    // r[6] MOBILE_PHONE. A column inserted there shifts every index after it.
    out.push_back({r[0], ShownEmpNo(r[0]), r[1], r[2], RocDate(r[3]), StatusText(r[4]),
                   r[5].isEmpty() ? r[6] : r[5]});
  }
  return out;
}

std::vector<EmployeeCard> ReadCards(Gateway& gateway, const QString& branch,
                                    const StatusFilter& filter,
                                    const std::optional<QString>& storedEmpNo) {
  // Per field its column, then for a code its description or for an address its postal code.
  QStringList columns;
  for (const CardSpec& s : kCard) {
    columns << QString::fromLatin1(s.column);
    if (s.kind == Kind::Code) columns << Description(s.table, s.column, s.descColumn);
    if (s.kind == Kind::Zip) columns << QString::fromLatin1(s.table);
  }
  columns << QStringLiteral("PIC_PATH");
  QString sql = QStringLiteral(" Select ") + columns.join(QLatin1Char(',')) +
                QStringLiteral("  From HXM01  Where BRANCH=") + Quoted(branch);
  // One employee is matched by the stored number, not the shown one. The status filter is then
  // left out, so the card appears whatever the employee's status.
  if (storedEmpNo) {
    sql += QStringLiteral(" AND EMP_NO=") + Quoted(*storedEmpNo);
  } else {
    sql += StatusClause(filter);
  }
  sql += QStringLiteral(" Order By EMP_NO");

  std::vector<EmployeeCard> cards;
  for (const auto& r : ReadRows(gateway, sql)) {
    EmployeeCard card;
    // k moves through the cells in step with the column list built above. A kind that adds a
    // second column there must take a second cell here, or the fields after it show their
    // neighbours' values.
    std::size_t k = 0;
    for (const CardSpec& s : kCard) {
      QString value = r[k++];
      switch (s.kind) {
        case Kind::Text:
          break;
        case Kind::Date:
          value = RocDate(value);
          break;
        case Kind::Status:
          value = StatusText(value);
          break;
        case Kind::EmpNo:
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
      if (QLatin1String(s.column) == QLatin1String("NAME_CHI")) card.name = value;
      card.fields.push_back({QString::fromUtf8(s.label), value, s.wide});
    }
    card.photoPath = r[k];
    cards.push_back(std::move(card));
  }
  return cards;
}

QString BranchCaption(Gateway& gateway, const QString& branch) {
  const QString name = TrimValue(QueryValue(
      gateway, QStringLiteral("Select BRANCH_NAME From HXM00 Where BRANCH=") + Quoted(branch)));
  return name.isEmpty() ? branch : branch + QLatin1Char(' ') + name;
}

}  // namespace hx::print
