#pragma once

#include "access/access_log.h"
#include "access/masking.h"
#include "app/startup.h"
#include "employee/employee_logic.h"
#include "employee/employee_store.h"
#include "employee/list_navigation.h"
#include "record/code_list.h"

#include <QMainWindow>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QKeyEvent;
class QLineEdit;

namespace hx {

class DatabaseWaitFeedback;
class FieldEntry;
class GridStream;
struct MaintenanceForm;
class PhotoView;
class RemoteWaitLine;

// The employee maintenance window: the branch's employee list and one employee's record.
// What happens on each event lives here; the controls are built by MaintenanceForm (private,
// found by object name from outside), the records are read and written by
// employee::EmployeeStore, and the photo is shown by PhotoView.
class frmHX40210 : public QMainWindow {
  Q_OBJECT

 public:
  explicit frmHX40210(AppSession& session, QWidget* parent = nullptr);
  ~frmHX40210() override;

  // The opening steps; the start-up checks have passed before.
  void Form_Load();

  // Panel 1 of the status bar.
  void ReportStatus(const QString& text);
  QString statusText() const;

  // Commands.
  bool mnuSave_Click();  // true when the record was saved
  void mnuClear_Click();
  void mnuDelete_Click();
  void mnuQuery_Click();
  void mnuPrint_Click();
  // Starts 人事異動 for the employee shown; the list and the record are read again after.
  void mnuActions_Click();
  void mnuHome_Click();
  void mnuEnd_Click();
  void OpenHelpDocument();
  // 上一筆 and 下一筆: the row before or after the one shown, as if it were clicked.
  void mnuPrevious_Click();
  void mnuNext_Click();
  // Writes the employees the grid lists to a file the user chooses.
  void mnuExport_Click();
  // Reads a file of employees the user chooses, previews what it would do and, once the user
  // confirms, writes it in one transaction.
  void mnuImport_Click();
  // The shown employee's field history, in a window of its own.
  void mnuHistory_Click();
  // 顯示 of the masked field RecordFields()[field]: asks for a purpose, records it and shows
  // the stored value, which from then on is the user's to change.
  void cmdReveal_Click(size_t field);

  // Writes the 'shown' access rows of the employees shown since the last time, in one
  // statement. Showing does not wait for it: a reader goes on while another program holds
  // the database's write lock, and a read-only database still shows. A failure keeps the
  // rows for the next time and says so in the status line. Runs soon after each show, before
  // every print, export and reveal, and as the run ends.
  void FlushShownAccess();

  // How the run's user sees the masked fields; read at the window's load.
  const access::Viewer& viewer() const { return viewer_; }

  // Asks for the purpose of revealing a field from the purpose list; nullopt when the user
  // gave up. By default a list box.
  using PurposeChooser =
      std::function<std::optional<QString>(QWidget*, const std::vector<access::Purpose>&)>;
  void setPurposeChooser(PurposeChooser chooser) { choosePurpose_ = std::move(chooser); }

  // Reads the list again and shows its first employee: the first rows at once, the rest as
  // they come.
  void LoadEmployeeList();
  // True once every row of the list is in the grid.
  bool ListComplete() const;
  void ShowEmployee(const QString& empNo);
  // Asks to save a changed record: 是 saves, 否 drops the edits, 取消 stays. False when the
  // caller must not move away from the record: 取消, or 是 and the save did not happen.
  bool OfferSaveChanges();

  int IsDirty() const { return isDirty_; }

  // Postal code of an address: the two fixed cities, else the first HXC11 match of its
  // first five characters; empty when none. Throws DatabaseError.
  QString LookupZipCode(const QString& address);

  // Photo commands.
  void cmdSel_Photo_Click();
  void cmdClear_Photo_Click();
  // The file-type list of the photo dialog.
  static QString PhotoFilter();

  // The pause after a save or a delete, in milliseconds.
  int pauseMs() const { return pauseMs_; }
  void setPauseMs(int ms) { pauseMs_ = ms; }

  // Opens the query window modally and returns the stored number chosen there, or an empty
  // text. Without one, the Query command only offers to save.
  using QueryWindow = std::function<QString(frmHX40210&)>;
  void setQueryWindow(QueryWindow window) { queryWindow_ = std::move(window); }
  QString SelectedEmpNo;

  AppSession& session() { return session_; }
  const employee::CodeList& codeList(int table) const { return codeLists_.at(table); }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  // Tab and Shift+Tab follow the one focus order over both pages.
  bool focusNextPrevChild(bool next) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void wireControls();
  // Every command starts here, inside the window's one error boundary. The status line holds
  // a command's result until the next command or the next edit of the record: a command
  // clears it as it starts, after the leaving check of the field being typed in (when
  // `leavesField`), and RecordEdited clears it on each edit (a key in a field, entering a
  // field, a list entry chosen, the address copied).
  void RunCommand(const std::function<void()>& run, bool leavesField = true);
  void RecordEdited();
  void setupFieldEntry();
  // The leaving check of the focus field, run before a command; false when it refused.
  bool LeaveFocusedField();
  // One for the window: it remembers a save whose outcome was unknown.
  employee::EmployeeStore& store() const;

  // The leaving rule of the field RecordFields()[index]: false refuses to let focus go, after
  // its message; a date that passes is shown in its display form.
  bool Field_LostFocus(size_t index);
  void UpdateContractMonths();
  // The record's fields (indexes into RecordFields()) in the window's focus order.
  std::vector<size_t> FieldsInFocusOrder() const;
  // The leaving rules of every field, as a save runs them: false after the first refused
  // field's message, with focus in that field.
  bool EveryFieldPasses();
  void AddressField_Validate(QLineEdit* address, QLineEdit* zip);
  void labADDR_CONT_Click();

  void LoadCodeList(int table);
  void CaptionClick(int table);
  employee::EmployeeFields ReadFields() const;
  bool SaveEmployee();
  void Toolbar1_ButtonClick(const QString& key);
  void Toolbar2_ButtonClick(const QString& key);
  void grdHX40210_RowColChange();
  void grdHX40210_Click();
  void grdHX40210_SelectionChange();
  // Puts the grid's current and selected row on the employee the form shows, or on no row
  // for a new record or one the list does not hold.
  void HighlightShownEmployee();
  void chkStatus_Click(QCheckBox* box);
  void StepThroughList(employee::Step step);
  // What a click on data row `row` does.
  void ShowRowAsClicked(int row);
  // End and Home in the list: the last or the first employee, as a click on that row. False
  // for any other key.
  bool grdHX40210_KeyPress(const QKeyEvent* key);
  void Pause();
  // The list read anew under the status boxes, the first rows before it returns.
  void StartList();
  void wireListStream();
  // For a command that needs every row: waits for the rest of the list; one that stopped
  // short is read again, the record shown staying. False when it cannot be had (told).
  bool NeedWholeList();
  // Data row (1-based) of the grid, and the stored number it names.
  int currentRow() const;
  void setCurrentRow(int row);
  QString rowEmpNo(int row) const;
  // Row of a stored number, 0 when the list does not hold it.
  int rowOf(const QString& storedEmpNo) const;
  void scrollToRow(int row);
  void selectCurrentRowAcross();
  void endRun(int status);
  // True when the companion program or document at `path` exists; otherwise the status line
  // says which file is missing.
  bool CompanionReady(const QString& path, const QString& what);

  AppSession& session_;
  mutable std::optional<employee::EmployeeStore> store_;
  std::unique_ptr<MaintenanceForm> ui_;
  std::unique_ptr<GridStream> listStream_;  // before ui_ goes: it fills the list's model
  std::unique_ptr<PhotoView> photo_;
  std::unique_ptr<RemoteWaitLine> remoteWait_;
  std::unique_ptr<DatabaseWaitFeedback> waitFeedback_;
  FieldEntry* fieldEntry_ = nullptr;
  int isDirty_ = 0;
  int pauseMs_ = 1000;
  // Stored number of the employee last shown; Previous and Next start from its row.
  QString lastShownEmpNo_;
  bool fillingGrid_ = false;
  bool loadingCodes_ = false;
  bool syncingGrid_ = false;  // the window itself is moving the grid's highlight
  // A click on the grid: whether its press already moved the current row (and so had its
  // question answered), and whether that move was made.
  bool clickDecided_ = false;
  bool clickMoved_ = false;
  QueryWindow queryWindow_;
  PurposeChooser choosePurpose_;
  // Until the permit is read, nothing shows unmasked.
  access::Viewer viewer_{false};
  // The stored value of each masked field the form shows masked; a save writes it back as
  // stored.
  std::vector<std::optional<QString>> unrevealed_;
  QStringList shownPending_;
  bool flushQueued_ = false;
  void setUnrevealed(size_t field, std::optional<QString> stored);
  access::AccessContext accessContext() const;
  std::array<employee::CodeList, employee::kCodeTableCount> codeLists_;
};

}  // namespace hx
