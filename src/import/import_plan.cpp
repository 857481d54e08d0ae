/*
 * Compares a sheet with the stored records and works out what an import would do, as a plan of
 * rows with values, changes and issues; no data is written. MapHeader first ties columns to
 * fields, and an error at file level ends the run before a row is judged. DryRun then settles the
 * date forms and indexes the records and the file's own numbers, because the row loop depends on
 * them. For each row it finds the employee, works out the field values, applies the saving rules
 * and finally derives the action from the issues gathered on the way.
 */
#include "import/import_plan.h"

#include "common/dates.h"
#include "common/text_limit.h"
#include "employee/employee_logic.h"
#include "import/id_number.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <limits>

namespace hx::import {
namespace {

// An identity number as compared: letters in either case name the same person.
QString IdKey(const QString& id) { return id.trimmed().toUpper(); }

const QString kCodeSuffix = QStringLiteral("代碼");
// Written with ASCII parentheses because it is compared with headers that HeaderKey has already
// converted; full-width ones here would not match.
const QString kGregorianSuffix = QStringLiteral("(西元)");

// A header as compared: no blanks around it, full-width parentheses as ASCII ones.
QString HeaderKey(const QString& text) {
  QString t = text.trimmed();
  t.replace(u'（', u'(').replace(u'）', u')');
  return t;
}

QString NameOf(const StoredRecord& r, std::span<const ImportColumn> fields) {
  for (size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].column == u"NAME_CHI" && i < r.values.size()) return r.values[i];
  }
  return {};
}

// A record with fewer values than there are fields reads as empty in the rest, so callers need no
// bounds check.
QString ValueOf(const StoredRecord& r, size_t field) {
  return field < r.values.size() ? r.values[field] : QString();
}

// The first entry with this code decides. An unknown code gives an empty text, which is why DryRun
// asks for a non-empty cell before comparing with it.
QString DescriptionOf(const ImportColumn& f, const QString& code) {
  for (const CodeEntry& e : f.codes) {
    if (e.code == code) return e.description;
  }
  return {};
}

// What one cell says about its field.
struct Read {
  bool present = false;  // the field has this column in the file
  bool noInfo = false;   // an empty description: says nothing
  QString value;         // stored form
  // When this is set, `value` is left empty and must not be taken as an emptied field.
  QString error;
};

// Accepts a code or, unless `codeOnly`, a description. Empty text is a valid reading with an empty
// value; the required check comes later in DryRun.
Read ReadCode(const ImportColumn& f, const QString& text, bool codeOnly) {
  Read r{true, false, {}, {}};
  if (text.isEmpty()) return r;
  bool isCode = false;
  QStringList byDescription;
  for (const CodeEntry& e : f.codes) {
    if (e.code == text) isCode = true;
    // A code listed twice under the same description counts once and so does not look ambiguous.
    if (!codeOnly && e.description == text && !byDescription.contains(e.code)) {
      byDescription << e.code;
    }
  }
  // A text that is a code stands as that code unless it also describes another one. If code 1 is
  // described as 2 and a code 2 exists, the text 2 is refused; if code 2 is itself described as 2,
  // the text is accepted.
  if (isCode && (byDescription.isEmpty() || byDescription == QStringList{text})) {
    r.value = text;
  } else if (isCode) {
    r.error = QStringLiteral("「%1」是一個代碼，也是代碼「%2」的說明，無法判斷")
                  .arg(text, byDescription[0]);
  } else if (byDescription.size() == 1) {
    r.value = byDescription[0];
  } else if (byDescription.size() > 1) {
    r.error = QStringLiteral("說明「%1」對應多個代碼（%2），請填代碼")
                  .arg(text, byDescription.join(QStringLiteral("、")));
  } else {
    r.error = QStringLiteral("「%1」不在%2的代碼表中").arg(text, f.label);
  }
  return r;
}

Read ReadDescription(const ImportColumn& f, const QString& text) {
  Read r{true, false, {}, {}};
  if (text.isEmpty()) {
    // Unlike an empty code cell, an empty description does not ask for the field to be cleared;
    // the code column alone decides.
    r.noInfo = true;
    return r;
  }
  QStringList codes;
  for (const CodeEntry& e : f.codes) {
    if (e.description == text && !codes.contains(e.code)) codes << e.code;
  }
  if (codes.size() == 1) {
    r.value = codes[0];
  } else if (codes.isEmpty()) {
    r.error = QStringLiteral("「%1」不是%2代碼表中的說明").arg(text, f.label);
  } else {
    r.error =
        QStringLiteral("說明「%1」對應多個代碼（%2）").arg(text, codes.join(QStringLiteral("、")));
  }
  return r;
}

Read FromDateRead(const DateRead& d) { return Read{true, false, d.stored, d.error}; }

// The value a text field would store, judged by the window's rules.
QString JudgeText(const ImportColumn& f, const QString& value) {
  const QString stored = f.kind == ColumnKind::MultiLine ? WithCrLf(value) : value;
  // QString counts UTF-16 units, so a character outside the basic plane takes two of the limit.
  if (f.charLimit > 0 && stored.size() > f.charLimit) {
    return QStringLiteral("超過 %1 個字（現有 %2 個字）").arg(f.charLimit).arg(stored.size());
  }
  if (f.byteLimit > 0) {
    const int bytes = AnsiByteLength(stored);
    if (bytes > f.byteLimit) {
      return QStringLiteral("超過 %1 位元組（以 Big5 計有 %2 位元組，中文字每字 2 位元組）")
          .arg(f.byteLimit)
          .arg(bytes);
    }
  }
  if (f.rule == ValueRule::NoChinese) {
    if (const std::optional<int> at = employee::CheckNoChinese(value)) {
      // A character stored as a surrogate pair is taken whole, since half of one could not be
      // shown in the message. The position is counted from 1.
      const QString ch = value.mid(*at, value.at(*at).isHighSurrogate() ? 2 : 1);
      return QStringLiteral("%1（第 %2 個字「%3」）").arg(f.ruleMessage).arg(*at + 1).arg(ch);
    }
  } else if (f.rule == ValueRule::Numeric) {
    if (!employee::IsNumericText(value)) return f.ruleMessage;
  }
  return {};
}

// `record` points into the branch's records or into the look-up result held by DryRun, so a Holder
// must not outlive either.
struct Holder {
  EmployeeRef ref;
  const StoredRecord* record = nullptr;
};

QString HolderText(const EmployeeRef& h) {
  return QStringLiteral("%1 分公司 %2 %3%4")
      .arg(h.branch, h.storedEmpNo, h.name, h.onBooks ? QString() : QStringLiteral("（未在籍）"));
}

}  // namespace

QString EmployeeNumberLabel() { return QStringLiteral("員工編號"); }

QString Issue::text() const {
  // Row 0 and column -1 mean that there is no such place. Row 3 with the label 員工編號 and no column
  // gives 第 3 列「員工編號」：and the message; with none of the three, the message stands alone.
  QString where = row > 0 ? QStringLiteral("第 %1 列").arg(row) : QString();
  if (!label.isEmpty()) where += QStringLiteral("「%1」").arg(label);
  if (sheetColumn >= 0) where += QStringLiteral("（%1 欄）").arg(ColumnLetters(sheetColumn));
  const QString prefix = severity == Severity::Warning ? QStringLiteral("注意：") : QString();
  return where.isEmpty() ? prefix + message : where + QStringLiteral("：") + prefix + message;
}

QString ActionName(RowAction action) {
  switch (action) {
    case RowAction::Add:
      return QStringLiteral("新增");
    case RowAction::Update:
      return QStringLiteral("變更");
    case RowAction::Unchanged:
      return QStringLiteral("不變");
    case RowAction::Rehire:
      return QStringLiteral("復職");
    case RowAction::Choose:
      return QStringLiteral("待決定");
    case RowAction::Error:
      return QStringLiteral("錯誤");
    case RowAction::Skipped:
      return QStringLiteral("略過");
  }
  return {};
}

// DryRun takes a cell that equals this text as the stored date unchanged, before ReadDate gets a
// chance to refuse it.
QString ExportRocText(const QString& stored) { return FormatRocDate(ToRocDate(stored)); }

QString ExportGregorianText(const QString& stored) {
  // A stored text that is not eight digits is returned as it is, so that a malformed old value can
  // still be recognised as unedited. 19760809 becomes 1976/08/09.
  if (stored.size() != 8) return stored;
  for (const QChar c : stored) {
    if (c < u'0' || c > u'9') return stored;
  }
  return stored.left(4) + u'/' + stored.mid(4, 2) + u'/' + stored.mid(6, 2);
}

// Works in passes: name each header, note which code fields have a 代碼 column, then assign roles.
// The roles need the whole header first, since a description may stand before or after its code
// column. Errors are added to `errors` and the mapping is still returned, filled as far as it
// could be.
Mapping MapHeader(const SheetRow& header, std::span<const ImportColumn> fields,
                  std::vector<Issue>& errors) {
  Mapping m;
  m.value.assign(fields.size(), -1);
  m.companion.assign(fields.size(), -1);
  const auto fail = [&](int column, const QString& text, const QString& message) {
    errors.push_back(Issue{Severity::Error, header.number, column, text, message});
  };
  // Each header once: what it names.
  struct Named {
    // Index into `fields`; -1 for the employee number, which is no field of the record.
    int field = -1;
    ColumnRole role = ColumnRole::Value;
    bool codeOnly = false;
  };
  QHash<QString, Named> names;
  names.insert(EmployeeNumberLabel(), Named{-1, ColumnRole::EmployeeNumber, false});
  names.insert(QStringLiteral("EMP_NO"), Named{-1, ColumnRole::EmployeeNumber, false});
  for (size_t i = 0; i < fields.size(); ++i) {
    const ImportColumn& f = fields[i];
    const int fi = static_cast<int>(i);
    // A code field's database column name takes codes only, whereas its bare label, inserted next,
    // takes a code or a description.
    names.insert(f.column.toUpper(), Named{fi, ColumnRole::Value, f.kind == ColumnKind::Code});
    names.insert(HeaderKey(f.label), Named{fi, ColumnRole::Value, false});
    if (f.kind == ColumnKind::Code) {
      names.insert(HeaderKey(f.label) + kCodeSuffix, Named{fi, ColumnRole::Value, true});
    } else if (f.kind == ColumnKind::RocDate) {
      names.insert(HeaderKey(f.label) + kGregorianSuffix, Named{fi, ColumnRole::GregorianCopy});
    }
  }

  std::vector<Named> found(header.cells.size());
  std::vector<bool> used(header.cells.size(), false);
  for (size_t c = 0; c < header.cells.size(); ++c) {
    const QString text = header.cells[c].text;
    const QString key = HeaderKey(text);
    if (key.isEmpty()) continue;
    used[c] = true;
    auto it = names.constFind(key);
    // The second try finds database column names in any case, such as emp_no; the first has to
    // come before it for labels holding lower-case letters.
    if (it == names.cend()) it = names.constFind(key.toUpper());
    if (it == names.cend()) {
      fail(static_cast<int>(c), text, QStringLiteral("不是員工資料的欄位"));
      // Keeps the later passes from reading the default Named entry of a header that was not
      // recognised.
      used[c] = false;
      continue;
    }
    found[c] = *it;
  }
  // A label alone beside its code column is the description.
  std::vector<bool> hasCodeColumn(fields.size(), false);
  for (size_t c = 0; c < found.size(); ++c) {
    // The suffix is tested because a database column name is also `codeOnly` but does not turn the
    // label into a description: STATUS_CODE beside 員工狀態 is reported as the same field twice.
    if (used[c] && found[c].field >= 0 && found[c].codeOnly &&
        HeaderKey(header.cells[c].text).endsWith(kCodeSuffix)) {
      hasCodeColumn[static_cast<size_t>(found[c].field)] = true;
    }
  }
  for (size_t c = 0; c < found.size(); ++c) {
    if (!used[c]) continue;
    Named n = found[c];
    const int column = static_cast<int>(c);
    if (n.field >= 0 && fields[static_cast<size_t>(n.field)].kind == ColumnKind::Code &&
        n.role == ColumnRole::Value && !n.codeOnly && hasCodeColumn[static_cast<size_t>(n.field)]) {
      n.role = ColumnRole::Description;
    }
    // A companion slot holds a description for a code field or a Gregorian copy for a date field.
    // One slot is enough, as a field has one kind.
    int* slot = nullptr;
    if (n.role == ColumnRole::EmployeeNumber) {
      slot = &m.employeeNumber;
    } else if (n.role == ColumnRole::Value) {
      slot = &m.value[static_cast<size_t>(n.field)];
    } else {
      slot = &m.companion[static_cast<size_t>(n.field)];
    }
    // The first column keeps the field; the later one is reported with a pointer to it.
    if (*slot >= 0) {
      fail(column, header.cells[c].text,
           QStringLiteral("與 %1 欄「%2」是同一個欄位")
               .arg(ColumnLetters(static_cast<size_t>(*slot)),
                    header.cells[static_cast<size_t>(*slot)].text));
      continue;
    }
    *slot = column;
    m.columns.push_back(MappedColumn{column, n.field, n.role, n.codeOnly});
  }
  for (size_t i = 0; i < fields.size(); ++i) {
    // Met by a Gregorian copy without its main column. A description cannot get here, because it
    // is given that role only beside a code column.
    if (m.companion[i] >= 0 && m.value[i] < 0) {
      const auto c = static_cast<size_t>(m.companion[i]);
      fail(m.companion[i], header.cells[c].text,
           QStringLiteral("缺少它所對應的「%1」欄").arg(fields[i].label));
    }
  }
  return m;
}

int ImportPlan::count(RowAction action) const {
  return static_cast<int>(std::count_if(rows.begin(), rows.end(),
                                        [action](const PlanRow& r) { return r.action == action; }));
}

int ImportPlan::warningCount() const {
  int n = 0;
  for (const PlanRow& r : rows) {
    // Warnings on a row that is passed over are not counted, though issues() still lists them.
    if (r.action == RowAction::Skipped) continue;
    for (const Issue& i : r.issues) n += i.severity == Severity::Warning ? 1 : 0;
  }
  return n;
}

// Warnings do not count against the plan here, and neither do skipped rows; an open choice does.
bool ImportPlan::writable() const {
  return fileErrors.empty() && count(RowAction::Error) == 0 && count(RowAction::Choose) == 0;
}

std::vector<Issue> ImportPlan::issues() const {
  std::vector<Issue> all = fileErrors;
  for (const PlanRow& r : rows) all.insert(all.end(), r.issues.begin(), r.issues.end());
  return all;
}

// `branchEmployees` must be the records of `options.branch`, since holders found among them are
// labelled with that branch. `lookup` is called at most once per run, with the distinct numbers of
// the whole file, and may be empty, in which case other branches are not considered.
ImportPlan DryRun(const Sheet& sheet, std::span<const ImportColumn> fields,
                  std::span<const StoredRecord> branchEmployees, const IdLookup& lookup,
                  const ImportOptions& options) {
  ImportPlan plan;
  if (sheet.rows.empty()) {
    plan.fileErrors.push_back(
        Issue{Severity::Error, 0, -1, QString(), QStringLiteral("檔案是空的，沒有標題列")});
    return plan;
  }
  const SheetRow& header = sheet.rows.front();
  plan.mapping = MapHeader(header, fields, plan.fileErrors);
  const Mapping& m = plan.mapping;
  // Stays -1 when no field is marked unique, and the identity checks further down then drop out.
  int idField = -1;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].uniqueId) idField = static_cast<int>(i);
  }
  if (m.employeeNumber < 0 && (idField < 0 || m.value[static_cast<size_t>(idField)] < 0)) {
    plan.fileErrors.push_back(Issue{
        Severity::Error, header.number, -1, QString(),
        QStringLiteral("檔案須有「%1」或「%2」欄，才能對應到員工")
            .arg(EmployeeNumberLabel(), idField >= 0 ? fields[static_cast<size_t>(idField)].label
                                                     : QStringLiteral("身份證/居留證"))});
  }
  // A header left empty above data is a column nobody can place.
  std::vector<bool> dataIn;
  for (size_t r = 1; r < sheet.rows.size(); ++r) {
    const SheetRow& row = sheet.rows[r];
    // A data row may be longer than the header, so the width follows the longest row; cells beyond
    // the header's end count as having no name.
    if (dataIn.size() < row.cells.size()) dataIn.resize(row.cells.size(), false);
    for (size_t c = 0; c < row.cells.size(); ++c) {
      if (!row.cells[c].text.isEmpty()) dataIn[c] = true;
    }
  }
  for (size_t c = 0; c < dataIn.size(); ++c) {
    const SheetCell* h = header.cell(c);
    if (dataIn[c] && (!h || HeaderKey(h->text).isEmpty())) {
      plan.fileErrors.push_back(Issue{Severity::Error, header.number, static_cast<int>(c),
                                      QString(), QStringLiteral("有資料卻沒有欄名")});
    }
  }
  // Without a reliable mapping no row can be judged, so the plan goes back with its errors and no
  // rows.
  if (!plan.fileErrors.empty()) return plan;

  const std::span<const SheetRow> data(sheet.rows.begin() + 1, sheet.rows.end());
  // Gives an empty text for column -1 and for a cell beyond the row's end, so callers may pass an
  // unmapped column.
  const auto cellText = [](const SheetRow& row, int column) {
    const SheetCell* c = column >= 0 ? row.cell(static_cast<size_t>(column)) : nullptr;
    return c ? c->text.trimmed() : QString();
  };

  // The date form of each date field: named, or found in its main column.
  std::vector<DateForm> forms(fields.size(), DateForm::Detect);
  std::vector<FoundDateForm> founds(fields.size(), FoundDateForm::None);
  {
    std::vector<const SheetCell*> cells;
    cells.reserve(data.size());
    for (size_t i = 0; i < fields.size(); ++i) {
      // Gregorian copies are left out: they are read as Gregorian whatever this column holds.
      if (fields[i].kind != ColumnKind::RocDate || m.value[i] < 0) continue;
      const auto named = options.dateForms.find(fields[i].column);
      if (named != options.dateForms.end()) forms[i] = named->second;
      cells.clear();
      for (const SheetRow& row : data) cells.push_back(row.cell(static_cast<size_t>(m.value[i])));
      // Detected even when the form is named, so that the plan records both the form asked for and
      // the one found.
      founds[i] = DetectDateForm(cells);
      plan.dates.push_back(DateColumn{static_cast<int>(i), forms[i], founds[i]});
    }
  }

  // The stored records of the branch, by number and by identity number.
  QHash<QString, const StoredRecord*> byNumber;
  // A list per number, since nothing here assumes that a branch holds an identity number once; two
  // holders lead to a choice and not to a silent match.
  QHash<QString, std::vector<const StoredRecord*>> byId;
  byNumber.reserve(static_cast<qsizetype>(branchEmployees.size()));
  for (const StoredRecord& r : branchEmployees) {
    byNumber.insert(r.storedEmpNo, &r);
    if (idField >= 0) {
      const QString id = IdKey(ValueOf(r, static_cast<size_t>(idField)));
      // Employees without an identity number are not indexed, or they would all seem to share one.
      if (!id.isEmpty()) byId[id].push_back(&r);
    }
  }
  const int idColumn = idField >= 0 ? m.value[static_cast<size_t>(idField)] : -1;

  // Holders in other branches of the numbers the file names.
  std::vector<IdHolder> elsewhere;
  // Holds pointers into `elsewhere`, which therefore must not grow once this is filled.
  QHash<QString, std::vector<const IdHolder*>> elsewhereById;
  if (idColumn >= 0 && lookup) {
    QStringList ids;
    QSet<QString> seen;
    for (const SheetRow& row : data) {
      const QString id = cellText(row, idColumn);
      if (!id.isEmpty() && !seen.contains(id)) {
        seen.insert(id);
        ids << id;
      }
    }
    if (!ids.isEmpty()) elsewhere = lookup(ids);
    for (const IdHolder& h : elsewhere) {
      // Records of this branch are already in `byId`; counting one twice would make a single match
      // look like two holders and ask the clerk for nothing.
      if (h.branch == options.branch) continue;
      const QString id = IdKey(ValueOf(h.record, static_cast<size_t>(idField)));
      elsewhereById[id].push_back(&h);
    }
  }
  // Expects a number already passed through IdKey. Holders in this branch come first, then those
  // elsewhere, and an empty number has none.
  const auto holdersOf = [&](const QString& id) {
    std::vector<Holder> out;
    if (id.isEmpty()) return out;
    for (const StoredRecord* r : byId.value(id)) {
      out.push_back(
          Holder{EmployeeRef{options.branch, r->storedEmpNo, NameOf(*r, fields), r->onBooks}, r});
    }
    for (const IdHolder* h : elsewhereById.value(id)) {
      out.push_back(Holder{EmployeeRef{h->branch, h->record.storedEmpNo, NameOf(h->record, fields),
                                       h->record.onBooks},
                           &h->record});
    }
    return out;
  };

  // Rows of each identity number and employee number in the file.
  QHash<QString, std::vector<int>> idRows, numberRows;
  // Counted over the whole file before rows are judged, so that the first of two equal rows is
  // refused as well as the second.
  for (const SheetRow& row : data) {
    const QString id = IdKey(cellText(row, idColumn));
    if (!id.isEmpty()) idRows[id].push_back(row.number);
    const QString number = cellText(row, m.employeeNumber);
    if (!number.isEmpty()) numberRows[number].push_back(row.number);
  }
  // Rows 3, 7 and 9 seen from row 7 give 3、9.
  const auto others = [](const std::vector<int>& rows, int self) {
    QStringList out;
    for (int r : rows) {
      if (r != self) out << QString::number(r);
    }
    return out.join(QStringLiteral("、"));
  };

  std::vector<bool> codeOnlyField(fields.size(), false);
  for (const MappedColumn& c : m.columns) {
    if (c.role == ColumnRole::Value && c.field >= 0 && c.codeOnly) {
      codeOnlyField[static_cast<size_t>(c.field)] = true;
    }
  }
  const auto companionText = [&](const SheetRow& row, int column) { return cellText(row, column); };

  plan.rows.reserve(data.size());
  QHash<QString, int> targetRows;  // branch + number → first row aiming at that employee
  const QString& branch = options.branch;
  for (const SheetRow& row : data) {
    PlanRow out;
    out.row = row.number;
    const auto error = [&](int field, int column, const QString& message) {
      // The label is the field's own, or else the header above the cell, as for the employee
      // number, which is no field.
      const QString label = field >= 0 ? fields[static_cast<size_t>(field)].label
                                       : (column >= 0 && header.cell(static_cast<size_t>(column))
                                              ? header.cell(static_cast<size_t>(column))->text
                                              : QString());
      out.issues.push_back(Issue{Severity::Error, row.number, column, label, message});
    };
    const auto warn = [&](int field, int column, const QString& message) {
      out.issues.push_back(Issue{Severity::Warning, row.number, column,
                                 fields[static_cast<size_t>(field)].label, message});
    };

    // Whom the row is about.
    const StoredRecord* target = nullptr;
    std::optional<EmployeeRef> targetRef;
    bool rehire = false;
    bool choose = false;
    bool skip = false;
    out.idNo = cellText(row, idColumn);
    const QString number = cellText(row, m.employeeNumber);
    // An employee number decides alone whom the row is about, and an identity number beside it is
    // then a value to store. Without the first, the second finds the person. A row that has
    // neither, or whose identity number nobody holds, is treated as a new employee.
    if (!number.isEmpty()) {
      const StoredRecord* r = byNumber.value(number);
      // Allows a number written without its branch: in branch A, 0012 also finds A0012. The exact
      // form is tried first and wins.
      if (!r) r = byNumber.value(branch + number);
      if (r) {
        target = r;
        targetRef = EmployeeRef{branch, r->storedEmpNo, NameOf(*r, fields), r->onBooks};
      } else {
        // `target` stays null, so the fields below are judged as for a new employee, but this
        // error keeps the row from becoming an addition.
        error(-1, m.employeeNumber,
              QStringLiteral("「%1」不是本分公司（%2）的員工編號").arg(number, branch));
      }
      if (numberRows.value(number).size() > 1) {
        error(-1, m.employeeNumber,
              QStringLiteral("與第 %1 列的員工編號相同")
                  .arg(others(numberRows.value(number), row.number)));
      }
    } else if (!out.idNo.isEmpty()) {
      const std::vector<Holder> holders = holdersOf(IdKey(out.idNo));
      // One holder, in this branch and on the books, is the case that needs no question. Several
      // holders, one in another branch or one who has left go to the clerk.
      if (holders.size() == 1 && holders[0].ref.branch == branch && holders[0].ref.onBooks) {
        target = holders[0].record;
        targetRef = holders[0].ref;
      } else if (!holders.empty()) {
        for (const Holder& h : holders) out.holders.push_back(h.ref);
        const auto chosen = options.resolutions.find(out.idNo);
        if (chosen == options.resolutions.end()) {
          // The row is still judged further with no target, so its other mistakes show up along
          // with the question.
          choose = true;
        } else if (chosen->second.choice == Choice::Skip) {
          skip = true;
        } else {
          const Resolution& res = chosen->second;
          // The choice is checked against the present holders, because the options come from
          // outside and may name someone who does not hold this number.
          const auto it = std::find_if(holders.begin(), holders.end(), [&](const Holder& h) {
            return h.ref.branch == res.branch && h.ref.storedEmpNo == res.storedEmpNo;
          });
          if (it == holders.end()) {
            error(idField, idColumn,
                  QStringLiteral("所選的員工 %1 分公司 %2 沒有這個身份證號碼")
                      .arg(res.branch, res.storedEmpNo));
          } else if (res.choice == Choice::Rehire && it->ref.onBooks) {
            error(idField, idColumn,
                  QStringLiteral("%1 仍在籍，不能復職").arg(HolderText(it->ref)));
          } else {
            target = it->record;
            targetRef = it->ref;
            // A choice other than Skip or Rehire updates the chosen employee and leaves the
            // person's status alone.
            rehire = res.choice == Choice::Rehire;
          }
        }
      }
    }
    if (targetRef) {
      // The separator keeps branch 1 with number 23 apart from branch 12 with number 3.
      const QString key = targetRef->branch + u'\x1f' + targetRef->storedEmpNo;
      const auto first = targetRows.constFind(key);
      // Catches what the comparison of numbers cannot: in branch A, rows saying 0012 and A0012
      // differ as text but name one employee. The later row gets the error.
      if (first == targetRows.cend()) {
        targetRows.insert(key, row.number);
      } else {
        error(
            -1, m.employeeNumber >= 0 ? m.employeeNumber : idColumn,
            QStringLiteral("與第 %1 列是同一位員工（%2）").arg(*first).arg(HolderText(*targetRef)));
      }
    }

    // Each field's value after the import.
    out.values.resize(fields.size());
    // Marks fields whose main cell could not be read, so that the identity checks do not pile
    // further messages on the same cell.
    std::vector<bool> refused(fields.size(), false);
    for (size_t i = 0; i < fields.size(); ++i) {
      const ImportColumn& f = fields[i];
      const int fi = static_cast<int>(i);
      const int vc = m.value[i];
      const int cc = m.companion[i];
      const QString stored = target ? ValueOf(*target, i) : QString();
      if (vc < 0) {
        // A field without a column keeps its stored value, or takes the fixed value of a new
        // employee; leaving a column out does not clear anything.
        out.values[i] = target ? stored : f.insertValue.value_or(QString());
        continue;
      }
      // Stands for a cell beyond the row's end. In a mapped column a blank cell means an empty
      // value, so for an existing employee it clears what is stored.
      const SheetCell empty;
      const SheetCell& mainCell =
          row.cell(static_cast<size_t>(vc)) ? *row.cell(static_cast<size_t>(vc)) : empty;
      const QString mainText = mainCell.text.trimmed();
      const bool codeOnly = codeOnlyField[i];

      // The main cell.
      Read main;
      if (f.kind == ColumnKind::RocDate) {
        // A cell that still shows the stored date is taken as unedited without being read, so an
        // old date, or one that a mixed column would refuse, does not block the row.
        if (target && mainCell.date &&
            mainCell.date->toString(QStringLiteral("yyyyMMdd")) == stored) {
          main = Read{true, false, stored, {}};
        } else if (target && !mainCell.date && mainText == ExportRocText(stored)) {
          main = Read{true, false, stored, {}};
        } else {
          main = FromDateRead(ReadDate(mainCell, forms[i], founds[i]));
        }
      } else if (f.kind == ColumnKind::Code) {
        // A stored code passes unchanged even when the code list no longer has it; ReadCode would
        // refuse it.
        main = target && mainText == stored ? Read{true, false, stored, {}}
                                            : ReadCode(f, mainText, codeOnly);
      } else {
        QString v = f.kind == ColumnKind::MultiLine ? WithCrLf(mainText) : mainText;
        main = Read{true, false, v, {}};
        // A stored text that breaks today's limits may stay as it is. It is judged once it
        // differs, or when the employee is new.
        if (!(target && v == stored)) main.error = JudgeText(f, v);
      }

      // Its companion, if any.
      Read companion;
      if (cc >= 0) {
        const SheetCell& cell =
            row.cell(static_cast<size_t>(cc)) ? *row.cell(static_cast<size_t>(cc)) : empty;
        const QString text = cell.text.trimmed();
        if (f.kind == ColumnKind::Code) {
          // The stored code's own description confirms that code even when other codes share the
          // description, which ReadDescription would refuse as ambiguous.
          if (target && !text.isEmpty() && text == DescriptionOf(f, stored)) {
            companion = Read{true, false, stored, {}};
          } else {
            companion = ReadDescription(f, text);
          }
        } else if (target &&
                   ((cell.date && cell.date->toString(QStringLiteral("yyyyMMdd")) == stored) ||
                    (!cell.date && text == ExportGregorianText(stored)))) {
          companion = Read{true, false, stored, {}};
        } else {
          // Both arguments say Gregorian, so a ROC text in the copy is refused whatever form the
          // main column has.
          companion = FromDateRead(ReadDate(cell, DateForm::Gregorian, FoundDateForm::Gregorian));
        }
      }

      QString value = main.value;
      if (!main.error.isEmpty()) {
        refused[i] = true;
        error(fi, vc, main.error);
      } else if (companion.present && !companion.noInfo) {
        const QString companionLabel = header.cell(static_cast<size_t>(cc))->text;
        if (!companion.error.isEmpty()) {
          error(fi, cc, companion.error);
        } else if (companion.value != main.value) {
          // The column that was edited wins. With code 1 stored, code 1 beside the description of
          // 2 gives 2; code 2 beside the description of 1 gives 2 as well; code 2 beside the
          // description of 3 is refused, since both were edited. For a new employee nothing is
          // stored to compare with, so a difference is an error.
          if (target && main.value == stored) {
            value = companion.value;  // the companion was edited
          } else if (!(target && companion.value == stored)) {
            error(fi, cc,
                  QStringLiteral("「%1」欄的「%2」與「%3」欄的「%4」不符")
                      .arg(companionLabel, companionText(row, cc), f.label, mainText));
          }
        }
      }
      out.values[i] = value;

      // What a new or changed value must obey beyond its own form.
      const bool changed = !target || value != stored;
      // An unedited value is not held to the rules below, and an unreadable one has its error
      // already.
      if (!changed || !main.error.isEmpty()) continue;
      // A rehire is let through, as it changes the employee's status by its nature.
      if (!f.updatable && target && !rehire) {
        // A new employee's row may leave such a cell empty or repeat the fixed value; anything
        // else would be lost without notice when the fixed value is put in below.
        error(fi, vc, QStringLiteral("此欄不能以匯入變更（原為「%1」）").arg(stored));
      } else if (!target && f.insertValue && !value.isEmpty() && value != *f.insertValue) {
        error(fi, vc, QStringLiteral("新增的員工此欄一律為「%1」").arg(*f.insertValue));
      }
    }
    if (!target) {
      for (size_t i = 0; i < fields.size(); ++i) {
        // Fills mapped cells that were left empty. This has to precede the required check, which
        // would otherwise find the field blank.
        if (fields[i].insertValue) out.values[i] = *fields[i].insertValue;
      }
    }

    // Checks made on saving: required fields, the identity number.
    for (size_t i = 0; i < fields.size(); ++i) {
      const ImportColumn& f = fields[i];
      // Looks at the value after the import, whether or not the file has the column: an existing
      // employee whose required field is blank in the database is refused until the file supplies
      // it.
      if (f.required && out.values[i].trimmed().isEmpty()) {
        error(static_cast<int>(i), m.value[i], QStringLiteral("%1 不可空白").arg(f.label));
      }
    }
    if (idField >= 0) {
      const auto fi = static_cast<size_t>(idField);
      const QString id = IdKey(out.values[fi]);
      // Compared through IdKey, so changing the case of a letter is not a new number and does not
      // start the checks.
      const bool idChanged = !target || id != IdKey(ValueOf(*target, fi));
      if (!id.isEmpty() && idColumn >= 0 && idChanged && !refused[fi]) {
        const std::vector<int>& same = idRows.value(id);
        // The list includes this row itself, so more than one entry means another row has the
        // number.
        if (same.size() > 1) {
          error(idField, idColumn,
                QStringLiteral("與第 %1 列的身份證相同").arg(others(same, row.number)));
        }
        // While the choice is open or the row is skipped, the holders are the clerk's question and
        // not a conflict.
        if (!choose && !skip) {
          for (const Holder& h : holdersOf(id)) {
            if (targetRef && h.ref.branch == targetRef->branch &&
                h.ref.storedEmpNo == targetRef->storedEmpNo) {
              continue;
            }
            // Here a choice was made but could not be applied; that error is already on the row,
            // and naming the holders again would add nothing.
            if (!target && !out.holders.empty()) continue;  // the clerk's choice, below
            error(idField, idColumn,
                  QStringLiteral("此身份證已存在，請檢查！（%1）").arg(HolderText(h.ref)));
          }
        }
        const IdCheck check = CheckIdNumber(id);
        // A warning and not an error, so a number with a wrong check digit can still be imported.
        if (!check.valid) warn(idField, idColumn, check.problem);
      }
    }

    // In the order of the sheet's columns, as the clerk reads the row.
    std::stable_sort(out.issues.begin(), out.issues.end(), [](const Issue& a, const Issue& b) {
      const auto key = [](const Issue& i) {
        // Issues without a column go last, and the stable sort keeps those of one column in the
        // order they were found.
        return i.sheetColumn < 0 ? std::numeric_limits<int>::max() : i.sheetColumn;
      };
      return key(a) < key(b);
    });
    const bool errors = std::any_of(out.issues.begin(), out.issues.end(),
                                    [](const Issue& i) { return i.severity == Severity::Error; });
    // The order matters. A row the clerk skipped stays skipped despite its errors, and an error
    // comes before an open choice, so a row with both shows as Error until it is corrected.
    if (skip) {
      out.action = RowAction::Skipped;
    } else if (errors) {
      out.action = options.skipErrorRows ? RowAction::Skipped : RowAction::Error;
    } else if (choose) {
      out.action = RowAction::Choose;
    } else if (!target) {
      out.action = RowAction::Add;
    } else {
      for (size_t i = 0; i < fields.size(); ++i) {
        // Compared with the stored value itself and not with its key, so an identity number that
        // differs in case alone still counts as a change to write.
        const QString before = ValueOf(*target, i);
        if (out.values[i] != before)
          out.changes.push_back(FieldChange{static_cast<int>(i), before, out.values[i]});
      }
      // A rehire keeps its action without any field change, since returning to the books is a
      // change in itself; an update without changes becomes Unchanged.
      out.action = rehire ? RowAction::Rehire
                          : (out.changes.empty() ? RowAction::Unchanged : RowAction::Update);
    }
    // Set for rows in error as well, once the employee was found; empty for a new employee.
    out.target = targetRef;
    plan.rows.push_back(std::move(out));
  }
  return plan;
}

}  // namespace hx::import
