#include "record/employee_record.h"

#include <stdexcept>
#include <string>

namespace hx::employee {
namespace {

constexpr FieldKind kText = FieldKind::Text;
constexpr FieldKind kDate = FieldKind::RocDate;
constexpr FieldKind kCode = FieldKind::Code;
constexpr FieldKind kMulti = FieldKind::MultiLine;
constexpr EntryRule kDateRule = EntryRule::RocDate;
constexpr EntryRule kNoChinese = EntryRule::NoChinese;
constexpr EntryRule kZip = EntryRule::ZipLookup;
constexpr const char* kBadDate = "日期格式錯誤";

// Code-table indexes as CodeTables() lists them.
enum : int { kNati = 0, kMarr = 1, kEduc = 2, kEmpType = 3, kJob = 4, kBlood = 5, kSex = 6 };

// clang-format off
const RecordField kFields[] = {
    {.column = "NAME_CHI", .label = "姓名(中文)", .kind = kText, .maxLength = 50},
    {.column = "NAME_ENG", .label = "姓名(英文)", .kind = kText, .maxLength = 50},
    {.column = "ID_NO", .label = "身份證/居留證", .kind = kText, .maxLength = 30, .flags = kMasked,
     .rule = kNoChinese,
     .message = "身份證/居留證 請勿輸入中文字", .personal = true},
    {.column = "BIRTH_DATE", .label = "出生日期", .kind = kDate, .maxLength = 10, .rule = kDateRule,
     .message = kBadDate, .personal = true},
    {.column = "SEX_TYPE", .label = "性別", .kind = kCode, .maxLength = 0, .codeTable = kSex},
    {.column = "MARR_TYPE", .label = "婚姻", .kind = kCode, .maxLength = 0, .codeTable = kMarr,
     .personal = true},
    {.column = "BLOOD_TYPE", .label = "血型", .kind = kCode, .maxLength = 0, .codeTable = kBlood,
     .personal = true},
    {.column = "ARRI_DATE", .label = "到職日期", .kind = kDate, .maxLength = 10, .rule = kDateRule,
     .message = kBadDate},
    // Every character typed in the job title clears the status line.
    {.column = "JOB_TITLE", .label = "職稱", .kind = kCode, .maxLength = 0, .codeTable = kJob,
     .flags = kClearsStatusPerKey, .caption = "☆職稱："},
    {.column = "EMP_TYPE", .label = "正/兼職", .kind = kCode, .maxLength = 0, .codeTable = kEmpType,
     .caption = "☆正/兼職："},
    // Not this screen's to change once the employee exists.
    {.column = "OFF_DATE", .label = "離職日期", .kind = kDate, .maxLength = 10,
     .flags = kNotUpdated | kNoChangeMark},
    {.column = "CONT_ST", .label = "合約起日", .kind = kDate, .maxLength = 10, .rule = kDateRule,
     .message = kBadDate, .caption = "合約起迄日期："},
    {.column = "CONT_END", .label = "合約迄日", .kind = kDate, .maxLength = 10, .rule = kDateRule,
     .message = kBadDate, .caption = "～"},
    {.column = "STATUS_CODE", .label = "員工狀態", .kind = kText, .maxLength = 10,
     .flags = kNotUpdated | kNoChangeMark, .accessibleName = "員工狀態代碼", .insertValue = "1"},
    {.column = "TRANS_ACNT_NO", .label = "帳號", .kind = kText, .maxLength = 50, .flags = kMasked,
     .rule = kNoChinese,
     .message = "帳號請勿輸入中文字", .personal = true},
    {.column = "EMP_CARD_NO", .label = "員工卡號", .kind = kText, .maxLength = 10,
     .flags = kNoChangeMark},
    {.column = "NATI_CODE", .label = "籍貫/國籍", .kind = kCode, .maxLength = 0, .codeTable = kNati,
     .caption = "☆籍貫/國籍："},
    {.column = "EDUC_GRADE", .label = "最高學歷", .kind = kCode, .maxLength = 0, .codeTable = kEduc},
    {.column = "EDUC_DESC", .label = "學歷說明", .kind = kText, .maxLength = 250},
    {.column = "ADDR_DOMI", .label = "戶籍地址", .kind = kText, .maxLength = 255, .rule = kZip,
     .zipColumn = "ZIP_CODE_DOMI", .personal = true},
    {.column = "ZIP_CODE_DOMI", .label = "戶籍郵遞區號", .kind = kText, .maxLength = 10,
     .flags = kKeepsStatusOnEntry, .personal = true, .accessibleName = "戶籍地址郵遞區號"},
    {.column = "ADDR_CONT", .label = "通訊地址", .kind = kText, .maxLength = 255, .rule = kZip,
     .zipColumn = "ZIP_CODE_CONT", .personal = true},
    {.column = "ZIP_CODE_CONT", .label = "通訊郵遞區號", .kind = kText, .maxLength = 10,
     .flags = kKeepsStatusOnEntry, .personal = true, .accessibleName = "通訊地址郵遞區號",
     .updateColumn = "ZIP_CODE_CONT "},
    {.column = "TEL_CONT", .label = "電話", .kind = kText, .maxLength = 30, .rule = kNoChinese,
     .message = "電話 請勿輸入中文字", .personal = true},
    {.column = "TEL_CONT_1", .label = "電話(二)", .kind = kText, .maxLength = 30, .rule = kNoChinese,
     .message = "電話 請勿輸入中文字", .personal = true, .accessibleName = "電話二"},
    {.column = "MOBILE_PHONE", .label = "行動電話", .kind = kText, .maxLength = 30,
     .rule = EntryRule::Numeric, .message = "請輸入數字", .personal = true},
    {.column = "EMAIL", .label = "電子郵件", .kind = kText, .maxLength = 200, .rule = kNoChinese,
     .message = "電子郵件 請勿輸入中文字", .personal = true},
    {.column = "REMK", .label = "備註", .kind = kMulti, .maxLength = 70},
    {.column = "REMK_1", .label = "學經歷/專長", .kind = kMulti, .maxLength = 99},
    {.column = "EMER_NAME_CHI", .label = "緊急聯絡人姓名", .kind = kText, .maxLength = 50,
     .personal = true, .caption = "姓名：", .printLabel = "緊急聯絡人"},
    {.column = "EMER_RELA", .label = "緊急聯絡人與員工關係", .kind = kText, .maxLength = 20,
     .personal = true, .caption = "與員工關係：", .printLabel = "與員工關係"},
    {.column = "EMER_TEL_O", .label = "緊急聯絡人電話(公)", .kind = kText, .maxLength = 30,
     .rule = kNoChinese, .message = "電話(公) 請勿輸入中文字", .personal = true, .caption = "電話(公)："},
    {.column = "EMER_TEL_H", .label = "緊急聯絡人電話(家)", .kind = kText, .maxLength = 30,
     .rule = kNoChinese, .message = "電話(家) 請勿輸入中文字", .personal = true, .caption = "電話(家)："},
    {.column = "EMER_CELL", .label = "緊急聯絡人行動電話", .kind = kText, .maxLength = 30,
     .rule = kNoChinese, .message = "行動電話 請勿輸入中文字", .personal = true, .caption = "行動電話："},
    // The path lives with the record; choosing a photo is no change of its own. It names a
    // file on the user's own machine, of no use in an export.
    {.column = "PIC_PATH", .label = "照片路徑", .kind = kText, .maxLength = 32767,
     .flags = kShortInsertEnding | kNoChangeMark | kNotExported, .personal = true},
    {.column = "LAB_IN_DATE", .label = "勞健保加保日期", .kind = kDate, .maxLength = 10,
     .rule = kDateRule, .message = kBadDate},
    {.column = "LAB_OUT_DATE", .label = "勞健保退保日期", .kind = kDate, .maxLength = 10,
     .rule = kDateRule, .message = kBadDate},
};
// clang-format on

}  // namespace

QString RecordField::Caption() const {
  return caption ? QString::fromUtf8(caption) : Label() + QStringLiteral("：");
}

QString RecordField::AccessibleName() const {
  return accessibleName ? QString::fromUtf8(accessibleName) : Label();
}

QString RecordField::PrintLabel() const {
  return printLabel ? QString::fromUtf8(printLabel) : Label();
}

QString RecordField::ControlName() const {
  return (kind == FieldKind::Code ? QStringLiteral("cbo") : QStringLiteral("txt")) +
         QLatin1String(column);
}

std::span<const RecordField> RecordFields() { return kFields; }

std::optional<size_t> FieldIndex(std::string_view column) {
  for (size_t i = 0; i < std::size(kFields); ++i) {
    if (column == kFields[i].column) return i;
  }
  return std::nullopt;
}

const RecordField* FindField(std::string_view column) {
  const auto i = FieldIndex(column);
  return i ? &kFields[*i] : nullptr;
}

QString KeyLabel() { return QStringLiteral("員工編號"); }

QString SelectList() {
  QString list;
  for (const RecordField& f : kFields) {
    if (!list.isEmpty()) list += QLatin1Char(';');
    list += QLatin1String(f.column);
  }
  return list;
}

EmployeeFields::EmployeeFields() : values_(std::size(kFields)) {}

QString EmployeeFields::text(std::string_view column) const {
  const auto i = FieldIndex(column);
  return i ? values_[*i].value_or(QString()) : QString();
}

void EmployeeFields::set(std::string_view column, std::optional<QString> value) {
  const auto i = FieldIndex(column);
  if (!i) throw std::invalid_argument("no record field " + std::string(column));
  values_[*i] = std::move(value);
}

}  // namespace hx::employee
