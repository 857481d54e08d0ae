#pragma once

#include "codetable/code_table_logic.h"

#include <QMainWindow>

#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QTableWidget;
class QToolBar;

namespace hx {
class Gateway;

// The code-table editor: the table's codes in a grid, one code in the fields below it.
// 新增 empties the fields for a new code; 存檔 adds it, or changes the chosen code;
// 刪除 deletes the chosen code; 離開 closes the window.
class frmCodeTable : public QMainWindow {
  Q_OBJECT

 public:
  frmCodeTable(Gateway& gateway, const codetable::CodeTableDef& def, QWidget* parent = nullptr);

  // The connection in use, shown (masked) with a database error.
  void setConnectionString(const QString& text) { connectionString_ = text; }

  // Reads the table into the grid and chooses its first code.
  void Form_Load();
  void ReportStatus(const QString& text);

  // Commands, as the toolbar runs them (each inside the database-error boundary).
  void mnuClear_Click();
  void mnuSave_Click();
  void mnuDelete_Click();

  // The code the fields belong to; nullopt while a new code is typed.
  std::optional<QString> chosenCode() const {
    return chosen_ ? std::optional<QString>(chosen_->code) : std::nullopt;
  }

  QToolBar* Toolbar1 = nullptr;
  QTableWidget* grdCodes = nullptr;
  QLineEdit* txtCODE = nullptr;
  QLineEdit* txtDESC = nullptr;
  QLabel* status_ = nullptr;

 private:
  // Refills the grid and chooses `code` (the first row when it is not there).
  void reload(const std::optional<QString>& code);
  // Refills the grid after another user changed the chosen row, leaving the fields as typed;
  // the chosen row becomes the one now stored under its code (when there still is one).
  void refreshKeepingFields();
  int fillGrid(const std::optional<QString>& code);
  void choose(int row);
  void refuse(const codetable::Refusal& r);

  Gateway& gateway_;
  const codetable::CodeTableDef& def_;
  std::vector<codetable::CodeRow> rows_;
  std::optional<codetable::CodeRow> chosen_;
  bool filling_ = false;
  QString connectionString_;
};

}  // namespace hx
