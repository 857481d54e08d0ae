#pragma once

#include "access/field_history.h"

#include <QDialog>

#include <functional>
#include <vector>

class QComboBox;
class QLabel;
class QTableWidget;

namespace hx {

// The 異動紀錄 window of one employee: the lines of access::HistoryLines, newest first,
// narrowed to one field by its list, and written to a file by 匯出…. Only shows; the lines
// come from the maintenance window.
class HistoryDialog : public QDialog {
  Q_OBJECT

 public:
  HistoryDialog(QWidget* parent, const QString& storedEmpNo, const QString& name,
                std::vector<access::HistoryLine> lines);

  // Called before an export writes its file, inside the command; it may throw
  // DatabaseError, which stops the export.
  void setBeforeExport(std::function<void()> before) { beforeExport_ = std::move(before); }

  // Shows the lines of `column` (empty: every field).
  void setFilter(const QString& column);
  void mnuExport_Click();

  QComboBox* cboFIELD = nullptr;
  QTableWidget* grdHISTORY = nullptr;
  QLabel* status = nullptr;

 private:
  void fill();

  std::function<void()> beforeExport_;
  QString storedEmpNo_;
  std::vector<access::HistoryLine> lines_;
  std::vector<access::HistoryLine> shown_;
};

}  // namespace hx
