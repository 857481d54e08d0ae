/*
 * Steps a row number by plus or minus one and bounds-checks it, keeping no state between calls.
 */
#include "employee/list_navigation.h"

namespace hx::employee {

int SteppedRow(int shownRow, int rows, Step step, bool newRecord) {
  if (rows <= 0) return 0;
  if (newRecord && shownRow >= 1 && shownRow <= rows) return shownRow;
  const int row = shownRow + (step == Step::Next ? 1 : -1);
  return row >= 1 && row <= rows ? row : 0;
}

}  // namespace hx::employee
