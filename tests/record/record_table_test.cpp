/*
 * Checks three pieces that must agree on the same column names: the table of record fields, the
 * per-employee slots indexed by that table, and the SQL that reads a code list. No window or
 * database is opened. The field tests either walk RecordFields() or look a column up with
 * FindField and FieldIndex, then compare the row with the code tables and the select list.
 */
#include "record/code_list.h"
#include "record/employee_record.h"

#include <QSet>

#include <gtest/gtest.h>

#include <stdexcept>

namespace hx::employee {
namespace {

// The texts derived from a row: by rule where the row says nothing, its own where it does.
TEST(RecordField, CaptionNameLabelAndControlFollowTheRow) {
  // The cases mix plain rows with ones whose texts differ. CONT_END shows only "～" on the form, so
  // its spoken name and print label cannot come from the caption; EMER_NAME_CHI has three
  // different texts.
  const struct {
    const char* column;
    const char* caption;
    const char* accessibleName;
    const char* printLabel;
    const char* control;
  } cases[] = {
      {"TRANS_ACNT_NO", "帳號：", "帳號", "帳號", "txtTRANS_ACNT_NO"},
      {"JOB_TITLE", "☆職稱：", "職稱", "職稱", "cboJOB_TITLE"},
      {"SEX_TYPE", "性別：", "性別", "性別", "cboSEX_TYPE"},
      {"CONT_ST", "合約起迄日期：", "合約起日", "合約起日", "txtCONT_ST"},
      {"CONT_END", "～", "合約迄日", "合約迄日", "txtCONT_END"},
      {"TEL_CONT_1", "電話(二)：", "電話二", "電話(二)", "txtTEL_CONT_1"},
      {"EMER_NAME_CHI", "姓名：", "緊急聯絡人姓名", "緊急聯絡人", "txtEMER_NAME_CHI"},
      {"REMK", "備註：", "備註", "備註", "txtREMK"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.column);
    const RecordField* f = FindField(c.column);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->Caption(), QString::fromUtf8(c.caption));
    EXPECT_EQ(f->AccessibleName(), QString::fromUtf8(c.accessibleName));
    EXPECT_EQ(f->PrintLabel(), QString::fromUtf8(c.printLabel));
    EXPECT_EQ(f->ControlName(), QString::fromLatin1(c.control));
  }
  EXPECT_EQ(FindField("EMP_NO"), nullptr);  // the key is no field of the table
  EXPECT_EQ(FindField("NO_SUCH"), nullptr);
  // 0 is a real position, so the result is dereferenced, not tested as a number.
  EXPECT_EQ(*FieldIndex("NAME_CHI"), 0u);
  // Comparing addresses shows that both lookups lead to the same row in the table, not to a copy.
  EXPECT_EQ(&RecordFields()[*FieldIndex("LAB_OUT_DATE")], FindField("LAB_OUT_DATE"));
}

// What every row must hold, so that a new one cannot leave the form, the export or the card
// half-described.
TEST(RecordFields, EveryRowIsWhole) {
  QSet<QString> columns, labels;
  QSet<int> tables;
  for (const RecordField& f : RecordFields()) {
    SCOPED_TRACE(f.column);
    EXPECT_FALSE(columns.contains(QLatin1String(f.column)));
    columns.insert(QLatin1String(f.column));
    ASSERT_NE(f.label, nullptr);
    // The export heads its columns with the labels: no two alike.
    EXPECT_FALSE(labels.contains(f.Label()));
    labels.insert(f.Label());
    if (f.kind == FieldKind::Code) {
      // These two stop the test before the index is used on CodeTables().
      ASSERT_GE(f.codeTable, 0);
      ASSERT_LT(f.codeTable, kCodeTableCount);
      EXPECT_STREQ(CodeTables()[f.codeTable].column, f.column);
      EXPECT_FALSE(tables.contains(f.codeTable));
      tables.insert(f.codeTable);
      EXPECT_EQ(f.maxLength, 0);
    } else {
      // -1 means no list, because 0 is a valid index.
      EXPECT_EQ(f.codeTable, -1);
      EXPECT_GT(f.maxLength, 0);
    }
    switch (f.rule) {
      case EntryRule::RocDate:
        EXPECT_EQ(f.kind, FieldKind::RocDate);
        [[fallthrough]];
      case EntryRule::NoChinese:
      case EntryRule::Numeric:
        ASSERT_NE(f.message, nullptr);
        EXPECT_GT(qstrlen(f.message), 0u);
        break;
      case EntryRule::ZipLookup: {
        // A row without a zipColumn becomes a null pointer here and fails the assertion below, so
        // FindField is not given a null name.
        const RecordField* zip = f.zipColumn ? FindField(f.zipColumn) : nullptr;
        ASSERT_NE(zip, nullptr);
        EXPECT_EQ(zip->kind, FieldKind::Text);
        break;
      }
      case EntryRule::None:
        EXPECT_EQ(f.message, nullptr);
        break;
    }
  }
  // The indexes are distinct and in range, so a full count means one field per list: with 3 lists,
  // only 0, 1 and 2 give size 3.
  EXPECT_EQ(tables.size(), kCodeTableCount);  // every list has its field
  // Splitting keeps empty parts, so a trailing semicolon would count as an extra column and fail.
  EXPECT_EQ(SelectList().split(u';').size(), columns.size());
}

TEST(RecordFields, IdentityAndAccountArePersonalTheNameIsNot) {
  for (const char* column :
       {"ID_NO", "TRANS_ACNT_NO", "BIRTH_DATE", "ADDR_DOMI", "MOBILE_PHONE", "EMER_CELL"}) {
    EXPECT_TRUE(FindField(column)->personal) << column;
  }
  for (const char* column : {"NAME_CHI", "JOB_TITLE", "ARRI_DATE", "STATUS_CODE"}) {
    EXPECT_FALSE(FindField(column)->personal) << column;
  }
}

TEST(EmployeeFields, OneSlotPerFieldByColumn) {
  EmployeeFields f;
  EXPECT_EQ(f.text("NAME_CHI"), QString());
  // value() tells a slot never set (nullopt) from one set to an empty code; text() gives an empty
  // string for both.
  EXPECT_EQ(f.value(*FieldIndex("SEX_TYPE")), std::nullopt);
  f.set("NAME_CHI", QStringLiteral("王"));
  f.set("SEX_TYPE", QString());  // chosen, with an empty code
  EXPECT_EQ(f.text("NAME_CHI"), QStringLiteral("王"));
  EXPECT_EQ(f.value(*FieldIndex("SEX_TYPE")), QString());
  EXPECT_EQ(f.text("NO_SUCH"), QString());
  // Reading an unknown column gives empty text, but writing one throws, so a value cannot vanish
  // unnoticed.
  EXPECT_THROW(f.set("NO_SUCH", QString()), std::invalid_argument);
}

TEST(CodeListSql, NamesTheTablesColumns) {
  EXPECT_EQ(
      CodeListSql(QStringLiteral("NATI_CODE"), QStringLiteral("NATI_DESC"),
                  QStringLiteral("HXC01")),
      QStringLiteral(" Select NATI_CODE,NATI_DESC  From HXC01  Where 1 =1  Order By NATI_CODE"));
  // MARR_TYPE_DESC is not formed like NATI_DESC, so the description column must come from the
  // argument.
  EXPECT_EQ(CodeListSql(QStringLiteral("MARR_TYPE"), QStringLiteral("MARR_TYPE_DESC"),
                        QStringLiteral("HXC03")),
            QStringLiteral(
                " Select MARR_TYPE,MARR_TYPE_DESC  From HXC03  Where 1 =1  Order By MARR_TYPE"));
}

}  // namespace
}  // namespace hx::employee
