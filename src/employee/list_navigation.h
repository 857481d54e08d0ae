#pragma once

// Moving through the employee list one row at a time; no widgets.
namespace hx::employee {

enum class Step { Previous, Next };

// The list row (from 1) that 上一筆 or 下一筆 shows, from the row shown (`shownRow`) of a
// list of `rows` employees. A new record in the form goes back to the row shown before it.
// 0 when nothing moves: the shown row is the first (Previous) or the last (Next), or the
// list is empty.
int SteppedRow(int shownRow, int rows, Step step, bool newRecord);

}  // namespace hx::employee
