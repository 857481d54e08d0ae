/*
 * Runs an employee import from the command line, without asking anything. RunImportBatch parses
 * the option values against the import's fields, reads the sheet, makes a plan and prints it, then
 * either judges the plan (dry run) or hands the same plan to WriteImport. It returns 0 on success,
 * 1 when the file, the plan or the database stands in the way, and 2 for unusable option values.
 */
#include "main/import_batch.h"

#include "common/file_error.h"
#include "data/database_error.h"
#include "data/error_text.h"
#include "import/employee_import.h"
#include "import/sheet.h"

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace hx {
namespace {

using namespace hx::import;

void Print(const QString& line) { companion::PrintLine(stdout, line); }
void Fail(const QString& line) { companion::PrintLine(stderr, line); }

// "BIRTH_DATE=roc,到職日期=gregorian" onto the fields' column names; false on a bad part.
bool ParseDateForms(const QString& text, std::span<const ImportColumn> fields,
                    std::map<QString, DateForm>& out) {
  // Empty text has no parts and succeeds, leaving `out` as it was.
  for (const QString& part : text.split(u',', Qt::SkipEmptyParts)) {
    const qsizetype eq = part.indexOf(u'=');
    // Refuses a part without "=" as well as one with nothing before it.
    if (eq <= 0) return false;
    const QString name = part.left(eq).trimmed();
    const QString form = part.mid(eq + 1).trimmed().toLower();
    const ImportColumn* field = nullptr;
    for (const ImportColumn& f : fields) {
      // Only RocDate columns can be chosen. Column names match in any case, labels exactly; both
      // are stored under the column name, so a column given twice keeps its last form.
      if (f.kind == hx::import::ColumnKind::RocDate &&
          (f.column.compare(name, Qt::CaseInsensitive) == 0 || f.label == name)) {
        field = &f;
      }
    }
    if (!field) return false;
    if (form == u"roc") {
      out[field->column] = DateForm::Roc;
    } else if (form == u"gregorian") {
      out[field->column] = DateForm::Gregorian;
    } else if (form == u"detect") {
      out[field->column] = DateForm::Detect;
    } else {
      return false;
    }
  }
  return true;
}

// "A123456789=rehire:02/020003,B223456789=skip".
bool ParseChoices(const QString& text, std::map<QString, Resolution>& out) {
  for (const QString& part : text.split(u',', Qt::SkipEmptyParts)) {
    const qsizetype eq = part.indexOf(u'=');
    if (eq <= 0) return false;
    const QString id = part.left(eq).trimmed();
    const QString what = part.mid(eq + 1).trimmed();
    Resolution r;
    if (what == u"skip") {
      r.choice = Choice::Skip;
    } else {
      const qsizetype colon = what.indexOf(u':');
      const qsizetype slash = what.indexOf(u'/');
      // A missing slash is -1 and so also less than the colon's position.
      if (colon < 0 || slash < colon) return false;
      const QString kind = what.left(colon);
      if (kind == u"update") {
        r.choice = Choice::Update;
      } else if (kind == u"rehire") {
        r.choice = Choice::Rehire;
      } else {
        return false;
      }
      // For "rehire:02/020003" the colon is at 6 and the slash at 9: two characters from 7 give
      // "02", the rest "020003". The number stays text, which keeps its leading zero.
      r.branch = what.mid(colon + 1, slash - colon - 1);
      r.storedEmpNo = what.mid(slash + 1);
      if (r.branch.isEmpty() || r.storedEmpNo.isEmpty()) return false;
    }
    out[id] = r;
  }
  return true;
}

// For the test of an interrupted import only: after this many statements the import stops
// where it is, inside its transaction, until the process is ended.
int StopAfter() {
  // Unset or not a number gives 0, and RunImportBatch then installs no hook.
  bool ok = false;
  const int n = qEnvironmentVariableIntValue("HX_IMPORT_TEST_STOP_AFTER", &ok);
  return ok ? n : 0;
}

}  // namespace

const char kImportUsage[] =
    "usage: hx40210 USERID ARG2 BRANCH ARG4 --import FILE [OPTIONS]\n"
    "  --import FILE            import employees from FILE (.xlsx, or .csv in UTF-8 or Big5)\n"
    "  --dry-run                only judge the file and print the plan\n"
    "  --skip-errors            leave out the rows with errors\n"
    "  --accept-warnings        accept the warnings (identity-number check digits)\n"
    "  --date-form COL=FORM,... read date column COL (column name or label) as roc,\n"
    "                           gregorian or detect (default)\n"
    "  --choose ID=WHAT,...     for an identity number another employee holds: skip,\n"
    "                           update:BRANCH/NUMBER or rehire:BRANCH/NUMBER (stored number)\n";

// Pairs each option with the number of values it takes. Keep it in step with kImportUsage and the
// names RunImportBatch looks up.
const std::vector<std::pair<QString, int>>& ImportOptionCounts() {
  static const std::vector<std::pair<QString, int>> counts = {
      {QStringLiteral("--import"), 1},      {QStringLiteral("--dry-run"), 0},
      {QStringLiteral("--skip-errors"), 0}, {QStringLiteral("--accept-warnings"), 0},
      {QStringLiteral("--date-form"), 1},   {QStringLiteral("--choose"), 1},
  };
  return counts;
}

int RunImportBatch(AppSession& session, const companion::Arguments& a) {
  const QString path = a.values(QStringLiteral("--import")).value(0);
  const bool dryRun = a.has(QStringLiteral("--dry-run"));
  const bool accept = a.has(QStringLiteral("--accept-warnings"));
  const QString& branch = session.startupArgs.Branch;
  try {
    // Must exist before the options are parsed, because date forms are matched against its fields.
    ImportSource source(session.gateway, branch);
    ImportOptions options;
    options.skipErrorRows = a.has(QStringLiteral("--skip-errors"));
    if (!ParseDateForms(a.values(QStringLiteral("--date-form")).value(0), source.fields(),
                        options.dateForms) ||
        !ParseChoices(a.values(QStringLiteral("--choose")).value(0), options.resolutions)) {
      // Bad option values end the run before the file is opened.
      std::fputs(kImportUsage, stderr);
      return 2;
    }
    Sheet sheet;
    try {
      sheet = ReadSheetFile(path);
    } catch (const FileError& e) {
      Fail(QStringLiteral("無法讀取 %1：%2").arg(e.path(), e.reason()));
      return 1;
    }
    const ImportPlan plan = source.Plan(sheet, options);
    // Printed ahead of any refusal, so the reasons can be seen in the plan itself.
    for (const QString& line : PlanLines(plan, source.fields())) Print(line);
    if (dryRun) {
      // Takes the same accept flag as the write, so the exit code reflects --accept-warnings too.
      const QString refusal = PlanRefusal(plan, accept);
      if (!refusal.isEmpty()) Fail(refusal);
      return refusal.isEmpty() ? 0 : 1;
    }
    WriteOptions write;
    write.acceptWarnings = accept;
    if (const int stop = StopAfter(); stop > 0) {
      write.afterStatement = [stop](int written) {
        // Matches one exact count; an import with fewer statements runs to its end.
        if (written != stop) return;
        Print(QStringLiteral("已寫入 %1 個指令，停在交易中").arg(written));
        // Needed before the wait and because _Exit does not flush stdio buffers.
        std::fflush(nullptr);
        std::this_thread::sleep_for(std::chrono::minutes(2));
        // Ends without running destructors, so no cleanup code here commits or rolls back the open
        // transaction.
        std::_Exit(3);
      };
    }
    ImportOutcome done;
    try {
      done = WriteImport(session.gateway, branch, session.startupArgs.UserId, source.fields(), plan,
                         employee::SystemClock(), write);
    } catch (const DatabaseError& e) {
      companion::PrintDatabaseError(e);
      // When the outcome is unknown the changes may have been stored, so the user is told to look
      // again, not that nothing changed.
      Fail(KindOf(e) == FailureKind::OutcomeUnknown
               ? QStringLiteral("無法確定匯入是否已完成，請重新讀取員工資料確認")
               : QStringLiteral("匯入未完成，資料庫未變更"));
      return 1;
    }
    // WriteImport can also refuse without throwing; the reason then comes back in the outcome.
    if (!done.refused.isEmpty()) {
      Fail(done.refused);
      return 1;
    }
    Print(QStringLiteral("已匯入：新增 %1 筆、變更 %2 筆")
              .arg(done.added)
              .arg(done.updated + done.rehired) +
          (done.rehired > 0 ? QStringLiteral("（其中復職 %1 筆）").arg(done.rehired) : QString()));
    return 0;
  } catch (const DatabaseError& e) {
    // Catches database errors from preparing the source and the plan; the write has its own
    // handler above.
    companion::PrintDatabaseError(e);
    return 1;
  }
}

}  // namespace hx
