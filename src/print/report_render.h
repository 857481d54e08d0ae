#pragma once

#include "print/report_data.h"

#include <QString>

#include <vector>

class QPagedPaintDevice;

// Painting the two reports on any paged device: the preview's and the printer's QPrinter,
// or a QPdfWriter.
namespace hx::print {

enum class Paper { A4, A5 };

struct Report {
  enum class Kind { Roster, Cards };
  Kind kind = Kind::Roster;
  QString branch;     // BranchCaption
  QString filter;     // FilterCaption, for the roster
  QString printedOn;  // ROC date
  std::vector<RosterRow> roster;
  std::vector<EmployeeCard> cards;
};

// The stored numbers of the employees the report prints.
QStringList ReportEmployees(const Report& report);

// "員工名冊" or "員工資料卡".
QString ReportTitle(Report::Kind kind);

// Page size and margins of the device; the layout is drawn for A4 and shrunk to A5.
void SetUpPage(QPagedPaintDevice& device, Paper paper);

// Paints the report on the device as it is set up; returns the pages painted, 0 when the
// device could not be painted on.
int PaintReport(QPagedPaintDevice& device, const Report& report);

// Roster rows on each page of the given paper.
int RosterRowsPerPage();

// The report as a PDF file, replacing `path` whole or not at all (see AtomicFile). False
// when it cannot be written, with what failed in `reason`.
bool WritePdf(const QString& path, Paper paper, const Report& report, QString* reason = nullptr);

}  // namespace hx::print
