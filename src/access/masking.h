#pragma once

#include "record/employee_record.h"

#include <QString>

// Personal data shown masked to users without the reveal permit.
namespace hx::access {

// The program whose function permissions (PMT05.AUTHORITY) hold the reveal permit: one flag
// per function, 新增, 修改, 刪除, 查詢, 列印, then 顯示個資 at kRevealFlag. The print program
// and the query window read the maintenance program's, since they show the same data.
inline const QString kPermitProgram = QStringLiteral("HX40210");
constexpr qsizetype kRevealFlag = 5;

// True when the merged permission flags grant the reveal permit.
bool RevealPermitted(const QString& flags);

// True for a field shown masked to a user without the permit (the record table's kMasked).
bool IsMasked(const employee::RecordField& field);
bool IsMaskedColumn(std::string_view column);

// `value` with its last four characters (code points) hidden as "*"; a value of four or fewer
// hidden whole; an empty value stays empty.
QString MaskedText(const QString& value);

// Who is looking: whether the masked fields show as they are stored.
struct Viewer {
  bool reveal = true;
  // `value` of `column` as this viewer sees it.
  QString Shown(std::string_view column, const QString& value) const;
};

}  // namespace hx::access
