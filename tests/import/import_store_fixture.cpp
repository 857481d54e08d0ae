/*
 * Derives test employees from a serial number alone, so a test can store, export or import them
 * and work out the expected values again. EmployeeValues is the common source: StoreEmployees
 * writes its values straight into HXM01, while NewHireTable sends them through the real export
 * code to get a table for an import file. Both depend on the values standing in the order of
 * employee::RecordFields(). StoredRow and CountEmployees read the database back afterwards. The
 * SQL is assembled as text, so values pass through Quoted first.
 */
#include "import/import_store_fixture.h"

#include "import/id_number.h"
#include "record/employee_record.h"
#include "support/employee_fixture.h"

namespace hx::test::importing {
namespace {

// Doubles single quotes, so O'Neil 1 becomes 'O''Neil 1'. A null QString gives '' and not SQL
// NULL.
QString Quoted(const QString& v) {
  QString d = v;
  d.replace(u'\'', QStringLiteral("''"));
  return u'\'' + d + u'\'';
}

}  // namespace

// The check digit comes from the importer's own function, so the two agree. NationalId('F', 2, 77)
// puts it after F20000077. A serial above 9999999 would make the number too long.
QString NationalId(char letter, int sex, int serial) {
  const QString nine =
      QStringLiteral("%1%2%3").arg(QChar(letter)).arg(sex).arg(serial, 7, 10, QLatin1Char('0'));
  return nine + QString::number(import::IdCheckDigit(nine, import::IdKind::NationalId));
}

std::vector<QString> EmployeeValues(int serial) {
  std::vector<QString> v(employee::RecordFields().size());
  // Fields are found by column name, so the calls below may stand in any order, but the column
  // must exist in RecordFields(). Fields not set stay empty.
  const auto set = [&](const char* column, const QString& value) {
    v[*employee::FieldIndex(column)] = value;
  };
  // The remainders keep values valid for any serial from 0 up: days stop at 28, birth years run
  // from 1950 to 1999. Serial 11 gives 陳美玲11, born 19611212, arrived 20110103. The sex digit
  // inside ID_NO and SEX_TYPE use the same formula and must go on agreeing.
  static const char* const kNames[] = {"王小明", "陳美玲", "林志豪", "張淑芬", "李建國"};
  set("NAME_CHI", QString::fromUtf8(kNames[serial % 5]) + QString::number(serial));
  set("NAME_ENG", QStringLiteral("O'Neil %1").arg(serial));
  set("ID_NO", NationalId("ABCDEFGHJK"[serial % 10], 1 + serial % 2, serial));
  set("BIRTH_DATE", QStringLiteral("19%1%2%3")
                        .arg(50 + serial % 50)
                        .arg(1 + serial % 12, 2, 10, QLatin1Char('0'))
                        .arg(1 + serial % 28, 2, 10, QLatin1Char('0')));
  set("SEX_TYPE", QString::number(1 + serial % 2));
  set("MARR_TYPE", serial % 3 == 0 ? QString() : QStringLiteral("2"));
  set("BLOOD_TYPE", serial % 4 == 0 ? QStringLiteral("AB") : QStringLiteral("O"));
  set("ARRI_DATE", QStringLiteral("2011%1").arg(101 + serial % 9, 4, 10, QLatin1Char('0')));
  set("JOB_TITLE", QStringLiteral("02"));
  set("EMP_TYPE", QStringLiteral("1"));
  set("CONT_ST", QStringLiteral("20240101"));
  set("CONT_END", QStringLiteral("20241231"));
  set("STATUS_CODE", QStringLiteral("1"));
  set("TRANS_ACNT_NO", QStringLiteral("0123-%1").arg(serial));
  set("NATI_CODE", QStringLiteral("1"));
  set("EDUC_GRADE", QStringLiteral("2"));
  set("EDUC_DESC", QStringLiteral("國立大學資訊系"));
  set("ADDR_DOMI", QStringLiteral("臺北市中正區重慶南路一段%1號").arg(serial % 200));
  set("ZIP_CODE_DOMI", QStringLiteral("100"));
  set("ADDR_CONT", QStringLiteral("新竹市東區光復路%1號").arg(serial % 300));
  set("ZIP_CODE_CONT", QStringLiteral("300"));
  set("TEL_CONT", QStringLiteral("02-2345-%1").arg(serial % 10000, 4, 10, QLatin1Char('0')));
  set("MOBILE_PHONE", QStringLiteral("0912%1").arg(serial % 1000000, 6, 10, QLatin1Char('0')));
  set("EMAIL", QStringLiteral("e%1@example.com.tw").arg(serial));
  set("REMK", QStringLiteral("第一行\r\n第二行, \"引號\""));
  set("EMER_NAME_CHI", QStringLiteral("王大明"));
  set("EMER_RELA", QStringLiteral("父子"));
  set("EMER_CELL", QStringLiteral("0922-000-111"));
  set("LAB_IN_DATE", QStringLiteral("20110103"));
  return v;
}

void StoreEmployees(const TempInstall& install, const QString& branch, int from, int to) {
  // The column list and each value group must keep the same order: branch, number, then the record
  // fields. The range needs at least one serial, or VALUES would be left empty.
  QString columns = QStringLiteral("BRANCH,EMP_NO");
  for (const employee::RecordField& f : employee::RecordFields())
    columns += u',' + QLatin1String(f.column);
  QString values;
  for (int serial = from; serial <= to; ++serial) {
    if (!values.isEmpty()) values += u',';
    values += u'(' + Quoted(branch) + u',' +
              Quoted(branch + QStringLiteral("%1").arg(serial, 4, 10, QLatin1Char('0')));
    for (const QString& v : EmployeeValues(serial)) values += u',' + Quoted(v);
    values += u')';
  }
  // The two-argument arg() fills both places in one pass, so a percent sign inside the data is not
  // taken for a place marker.
  install.sql(QStringLiteral("INSERT INTO HXM01 (%1) VALUES %2").arg(columns, values));
}

ExportTable NewHireTable(Gateway& gateway, int from, int to) {
  std::vector<employee::StoredEmployee> hires;
  for (int serial = from; serial <= to; ++serial) {
    // The empty stored number makes the row a new hire. Rows follow the serials, so row index i
    // holds serial from + i.
    hires.push_back(employee::StoredEmployee{QString(), EmployeeValues(serial)});
  }
  return employee::EmployeeExportTable(hires, employee::ReadCodeLists(gateway));
}

std::vector<std::optional<QString>> StoredRow(const TempInstall& install, const QString& branch,
                                              const QString& storedEmpNo) {
  const QueryRows rows = install.query(QStringLiteral("SELECT * FROM HXM01 WHERE BRANCH=%1 AND "
                                                      "EMP_NO=%2")
                                           .arg(Quoted(branch), Quoted(storedEmpNo)));
  // An employee who is not there gives an empty vector, not a failure.
  return rows.empty() ? std::vector<std::optional<QString>>{} : rows[0];
}

int CountEmployees(const TempInstall& install, const QString& branch) {
  return CountRows(install, branch.isEmpty() ? QStringLiteral("SELECT COUNT(*) FROM HXM01")
                                             : QStringLiteral("SELECT COUNT(*) FROM HXM01 WHERE "
                                                              "BRANCH=") +
                                                   Quoted(branch));
}

}  // namespace hx::test::importing
