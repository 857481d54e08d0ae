/*
 * Turns stored employee records into a spreadsheet table and writes it to a file. ExportEmployees
 * reads the branch's records, then the code lists, has EmployeeExportTable combine them and passes
 * the result to WriteTable. Header row and data rows are built by two separate walks over
 * RecordFields() that make the same tests in the same order; a change to one walk must be made in
 * the other, or values land under the wrong captions.
 */
#include "employee/employee_export.h"

#include "common/dates.h"
#include "data/gateway.h"
#include "data/query_helpers.h"
#include "employee/employee_record.h"

#include <QHash>

#include <cstring>

namespace hx::employee {
namespace {

// The header of each column, as the form captions it.
struct Caption {
  const char* column;
  const char* header;  // nullptr: left out of the export
};

// A column of RecordFields() without an entry here is still exported, under its database name.
// Only an entry with a nullptr header drops a column, so the PIC_PATH entry has to stay.
const Caption kCaptions[] = {
    {"NAME_CHI", "姓名(中文)"},
    {"NAME_ENG", "姓名(英文)"},
    {"ID_NO", "身份證/居留證"},
    {"BIRTH_DATE", "出生日期"},
    {"SEX_TYPE", "性別"},
    {"MARR_TYPE", "婚姻"},
    {"BLOOD_TYPE", "血型"},
    {"ARRI_DATE", "到職日期"},
    {"JOB_TITLE", "職稱"},
    {"EMP_TYPE", "正/兼職"},
    {"OFF_DATE", "離職日期"},
    {"CONT_ST", "合約起日"},
    {"CONT_END", "合約迄日"},
    {"STATUS_CODE", "員工狀態"},
    {"TRANS_ACNT_NO", "帳號"},
    {"EMP_CARD_NO", "員工卡號"},
    {"NATI_CODE", "籍貫/國籍"},
    {"EDUC_GRADE", "最高學歷"},
    {"EDUC_DESC", "學歷說明"},
    {"ADDR_DOMI", "戶籍地址"},
    {"ZIP_CODE_DOMI", "戶籍郵遞區號"},
    {"ADDR_CONT", "通訊地址"},
    {"ZIP_CODE_CONT", "通訊郵遞區號"},
    {"TEL_CONT", "電話"},
    {"TEL_CONT_1", "電話(二)"},
    {"MOBILE_PHONE", "行動電話"},
    {"EMAIL", "電子郵件"},
    {"REMK", "備註"},
    {"REMK_1", "學經歷/專長"},
    {"EMER_NAME_CHI", "緊急聯絡人姓名"},
    {"EMER_RELA", "緊急聯絡人與員工關係"},
    {"EMER_TEL_O", "緊急聯絡人電話(公)"},
    {"EMER_TEL_H", "緊急聯絡人電話(家)"},
    {"EMER_CELL", "緊急聯絡人行動電話"},
    {"PIC_PATH", nullptr},
    {"LAB_IN_DATE", "勞健保加保日期"},
    {"LAB_OUT_DATE", "勞健保退保日期"},
};

// The header of a column: its caption, else its own name; nullptr for a column left out.
const char* HeaderOf(const char* column) {
  for (const Caption& c : kCaptions) {
    if (std::strcmp(c.column, column) == 0) return c.header;
  }
  return column;
}

// RecordFields() lists STATUS_CODE as plain text, so a test on the field's kind would miss it; it
// is recognised by name to get its second, descriptive column.
bool IsStatus(const RecordField& f) { return std::strcmp(f.column, "STATUS_CODE") == 0; }

// The employment status in words; the status code is no code table of its own.
QString StatusDescription(const QString& code) {
  if (code == QLatin1String("1")) return QStringLiteral("在籍");
  if (code == QLatin1String("2")) return QStringLiteral("未在籍");
  if (code == QLatin1String("3")) return QStringLiteral("留職停薪");
  // An unknown status gets no words; the code itself still stands in the column before.
  return {};
}

// A stored date YYYYMMDD written YYYY/MM/DD, which sorts as text; anything else as stored.
QString GregorianDate(const QString& stored) {
  // "20240305" becomes "2024/03/05". "2024/3/5" also has eight characters, but its slash fails the
  // digit test and it comes back as stored.
  if (stored.size() != 8) return stored;
  for (const QChar c : stored) {
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return stored;
  }
  return stored.left(4) + u'/' + stored.mid(4, 2) + u'/' + stored.mid(6, 2);
}

// Description of each code of a list: the first slot holding the code, as the form picks it.
QHash<QString, QString> Descriptions(const CodeList& list) {
  QHash<QString, QString> out;
  // Slot 0 is passed over, so a code held only there gets no description.
  for (int i = 1; i < list.Codes.size(); ++i) {
    // QHash::insert would replace an earlier entry; the test keeps the first one when a code is
    // listed twice.
    if (!out.contains(list.Codes.at(i))) out.insert(list.Codes.at(i), list.Descriptions.value(i));
  }
  return out;
}

}  // namespace

ExportTable EmployeeExportTable(std::span<const StoredEmployee> employees, const CodeLists& lists) {
  const auto fields = RecordFields();
  ExportTable table;
  // The number is no entry of RecordFields(), so its header is set by hand, just as each row
  // starts with storedEmpNo.
  table.headers << QStringLiteral("員工編號");
  for (const RecordField& f : fields) {
    const char* caption = HeaderOf(f.column);
    if (!caption) continue;
    const QString header = QString::fromUtf8(caption);
    // Code first, description second: SEX_TYPE yields "性別代碼" and then "性別".
    if (f.kind == FieldKind::Code || IsStatus(f)) {
      table.headers << header + QStringLiteral("代碼") << header;
    } else if (f.kind == FieldKind::RocDate) {
      table.headers << header << header + QStringLiteral("(西元)");
    } else {
      table.headers << header;
    }
  }

  std::array<QHash<QString, QString>, kCodeTableCount> descriptions;
  // Indexed once per table, so that a cell costs one hash look-up instead of a scan of the list.
  for (int t = 0; t < kCodeTableCount; ++t) descriptions[t] = Descriptions(lists[t]);

  table.rows.reserve(employees.size());
  for (const StoredEmployee& e : employees) {
    QStringList row;
    row.reserve(table.headers.size());
    row << e.storedEmpNo;
    for (size_t i = 0; i < fields.size(); ++i) {
      const RecordField& f = fields[i];
      if (!HeaderOf(f.column)) continue;
      // A record with fewer values than fields is filled up with empty texts, which keeps the row
      // as wide as the header.
      const QString v = i < e.values.size() ? e.values[i] : QString();
      if (f.kind == FieldKind::Code) {
        // A code missing from its list keeps its own cell and leaves the description empty.
        row << v << (v.isEmpty() ? QString() : descriptions[f.codeTable].value(v));
      } else if (IsStatus(f)) {
        row << v << StatusDescription(v);
      } else if (f.kind == FieldKind::RocDate) {
        row << FormatRocDate(ToRocDate(v)) << GregorianDate(v);
      } else {
        row << v;
      }
    }
    table.rows.push_back(std::move(row));
  }
  return table;
}

std::vector<StoredEmployee> ReadStoredEmployees(Gateway& gateway, const QString& branch,
                                                const QStringList& storedEmpNos) {
  const auto fields = RecordFields();
  // EMP_NO comes first, so field k of RecordFields() is result column k + 1 in the reading loop
  // below.
  QString columns = QStringLiteral("EMP_NO");
  for (const RecordField& f : fields) columns += u',' + QLatin1String(f.column);
  // The whole branch in one reading: far fewer round trips than one look-up per employee.
  const QString sql = QStringLiteral(" Select ") + columns + QStringLiteral(" From HXM01 ") +
                      QStringLiteral(" Where BRANCH='") + DoubledQuotes(branch) +
                      QStringLiteral("' ");
  QHash<QString, StoredEmployee> stored;
  {
    // The lease covers the query and the whole reading of the shared result; the rows are copied
    // into `stored` before it ends.
    const ResultLease lease(gateway);
    gateway.OpenQuery(sql);
    ResultSet& rs = gateway.SharedResult();
    stored.reserve(rs.recordCount());
    auto text = [&rs](int k) {
      const auto& v = rs.value(k);
      return v ? TrimValue(*v) : QString();
    };
    for (; !rs.eof(); rs.moveNext()) {
      StoredEmployee e;
      e.storedEmpNo = text(0);
      e.values.reserve(fields.size());
      for (size_t k = 0; k < fields.size(); ++k) e.values.push_back(text(static_cast<int>(k) + 1));
      // The key is the trimmed number, so the requested numbers must be trimmed as well to be
      // found.
      stored.insert(e.storedEmpNo, std::move(e));
    }
  }
  std::vector<StoredEmployee> out;
  out.reserve(static_cast<size_t>(storedEmpNos.size()));
  // Going by the request restores the caller's order: asked for 3, 1, 9 with 1 to 3 stored, the
  // result is 3, 1.
  for (const QString& number : storedEmpNos) {
    const auto it = stored.constFind(number);
    if (it != stored.cend()) out.push_back(*it);
  }
  return out;
}

CodeLists ReadCodeLists(Gateway& gateway) {
  CodeLists lists;
  // The index is the one a field's codeTable refers to, so the order of CodeTables() must be kept.
  for (int t = 0; t < kCodeTableCount; ++t) lists[t] = ReadCodeList(gateway, CodeTables()[t]);
  return lists;
}

int ExportEmployees(Gateway& gateway, const QString& branch, const QStringList& storedEmpNos,
                    const QString& path) {
  // Both database readings come before WriteTable, so a DatabaseError leaves the file at `path`
  // untouched.
  const std::vector<StoredEmployee> employees = ReadStoredEmployees(gateway, branch, storedEmpNos);
  const ExportTable table = EmployeeExportTable(employees, ReadCodeLists(gateway));
  WriteTable(path, ExportSheetName(), table);
  return static_cast<int>(table.rows.size());
}

QString DefaultExportName(const QString& branch, const QDate& day) {
  QString b = branch;
  // A branch code never names a folder.
  b.replace(u'/', u'_');
  b.replace(u'\\', u'_');
  // The two-argument arg() replaces both places in one pass, so a "%2" inside the branch text
  // stays as it is. 5 March 2024 for branch 01 gives 員工基本資料_01_1130305.xlsx.
  return QStringLiteral("員工基本資料_%1_%2.xlsx")
      .arg(b, ToRocDate(day.toString(QStringLiteral("yyyyMMdd"))));
}

QString ExportSheetName() { return QStringLiteral("員工基本資料"); }

}  // namespace hx::employee
