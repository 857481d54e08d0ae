#pragma once

#include "support/test_db.h"

#include <QString>

namespace hx::test {

// The employee fixture with four employees of branch 01 and one of branch 02:
//   010001 王大明  在籍     經理  every field filled
//   010002 李小華  留職停薪 專員  no office telephone, a mobile one
//   010003 張志強  未在籍   a job-title code missing from HXC08
//   010004 周杰    在籍     助理
//   020001 陳小春  在籍 (branch 02)
void LoadPrintFixture(const TempInstall& install);

// Branch 01's name, every code description and every text field of the employee 01`empNo`
// (added, on the books) at its length limit in wide CJK characters, each text its own (no
// text inside another); dates valid, a line break in each multi-line field.
void AddEmployeeAtLimits(const TempInstall& install, const QString& empNo);

}  // namespace hx::test
