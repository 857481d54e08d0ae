#pragma once

// What screen readers are told of some controls, where Qt's own account misleads:
// - a combo box is named by its caption (its accessible name, else its buddy label), not by
//   the entry it shows; the entry is its value;
// - a grid (a plain QTableView) exposes only the columns the user sees: a hidden or zero-width
//   column is in none of its table's rows, columns or cells.
namespace hx {

// Installs these accounts for the whole program; call before the first such control is
// shown. Safe to call again.
void InstallAccessibleParts();

}  // namespace hx
