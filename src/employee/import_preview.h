#pragma once

#include "import/employee_import.h"
#include "import/sheet.h"

#include <QDialog>

#include <functional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;

namespace hx {

// The preview of an import, before anything is written: per row what will happen, the
// changes old → new, and per cell why a value is refused; the date form of each date column
// (found, or named by the clerk); the clerk's answers (a row whose identity number another
// employee holds, skipping rows with errors, accepting check-digit warnings). 匯入 is
// enabled only for a plan that may be written. Each answer judges the file again; the
// judging and its database reading live in import::ImportSource.
class ImportPreview : public QDialog {
  Q_OBJECT

 public:
  // Runs a step that may throw DatabaseError inside the window's error boundary.
  using Guard = std::function<void(const std::function<void()>&)>;

  ImportPreview(import::ImportSource& source, import::Sheet sheet, import::ImportPlan first,
                Guard guard, QWidget* parent = nullptr);

  const import::ImportPlan& plan() const { return plan_; }
  bool acceptWarnings() const;
  // Why 匯入 is not offered now; empty when it is.
  QString refusal() const;

 private:
  void Replan();
  void Show();

  import::ImportSource& source_;
  import::Sheet sheet_;
  import::ImportPlan plan_;
  import::ImportOptions options_;
  Guard guard_;
  QLabel* summary_ = nullptr;
  QLabel* refusal_ = nullptr;
  QTableWidget* rows_ = nullptr;
  QCheckBox* skipErrors_ = nullptr;
  QCheckBox* acceptWarnings_ = nullptr;
  QPushButton* import_ = nullptr;
  std::vector<QComboBox*> dateForms_;  // per date column of the file
  std::vector<int> dateFields_;
};

}  // namespace hx
