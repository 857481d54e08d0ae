#pragma once

#include "access/masking.h"
#include "print/report_render.h"

#include <QMainWindow>
#include <QPrinter>

#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QPrintPreviewWidget;
class QToolBar;

namespace hx {
struct AppSession;

// The print program's window: the report, its status boxes, the employee and the paper
// size above a live preview; 預覽列印 opens the print preview with its print button,
// 存成PDF writes the report to a file.
class frmPrint : public QMainWindow {
  Q_OBJECT

 public:
  explicit frmPrint(AppSession& session, QWidget* parent = nullptr);

  // The employee (stored number) whose card the window opens on, before Form_Load; the
  // status boxes then admit them too. The window opens on every employee without one.
  void setStartEmployee(const QString& storedEmpNo) { startEmployee_ = storedEmpNo; }

  // Reads the branch and the report, and shows the preview.
  void Form_Load();

  void mnuPreview_Click();
  void mnuSavePdf_Click();

  // Where 存成PDF asks for the file; by default the Qt save dialog.
  using PathChooser = std::function<std::optional<QString>(QWidget*, const QString& suggested)>;
  void setPdfPathChooser(PathChooser chooser) { choosePath_ = std::move(chooser); }

  const print::Report& report() const { return report_; }
  print::Paper paper() const;
  int previewPages() const;

  QToolBar* Toolbar1 = nullptr;
  QComboBox* cboREPORT = nullptr;
  QCheckBox* chkON_DUTY = nullptr;
  QCheckBox* chkOFF_DUTY = nullptr;
  QComboBox* cboEMPLOYEE = nullptr;
  QComboBox* cboPAPER = nullptr;
  QPrintPreviewWidget* preview = nullptr;
  QLabel* status_ = nullptr;

 private:
  // Rereads the report for the chosen options; the employee list too when `employees`, with
  // `choose` chosen when listed (else the employee chosen before, while still listed).
  void refresh(bool employees, const QString& choose = {});

  // The report leaves the program: one access row per employee in it. Throws DatabaseError.
  void LogPrinted();

  AppSession& session_;
  access::Viewer viewer_{false};
  print::Report report_;
  QPrinter printer_;
  PathChooser choosePath_;
  QString startEmployee_;
  bool filling_ = false;
};

}  // namespace hx
