/*
 * Shows what an import would do and keeps that picture in step with the clerk's answers. The date
 * forms, the skip box and the per-row choices are stored in options_, and Replan() then has the
 * source judge the same sheet again. Show() redraws the table, the detected date forms, the
 * refusal text and the state of 匯入 from plan_. The warnings box only needs Show(), because its
 * state enters through refusal() and not through the plan. Pressing 匯入 merely accepts the dialog;
 * the caller can read the final plan through plan().
 */
#include "employee/import_preview.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace hx {
namespace {

using namespace hx::import;

QString HolderText(const EmployeeRef& h) {
  // All four values go into one arg() call, so a percent sign in a name is not taken for a further
  // placeholder. Branch A, number 123 and name 王 give "A 分公司 123 王", with the suffix only for
  // someone off the books.
  return QStringLiteral("%1 分公司 %2 %3%4")
      .arg(h.branch, h.storedEmpNo, h.name, h.onBooks ? QString() : QStringLiteral("（未在籍）"));
}

// What a choice list entry stands for: "skip", or "update"/"rehire", a branch and a number.
QString ChoiceKey(Choice c, const EmployeeRef& h = {}) {
  if (c == Choice::Skip) return QStringLiteral("skip");
  // Only branch and number identify the holder; name and onBooks stay out, so Show() can rebuild
  // the same key from a stored answer. U+001F separates the parts, and the choice handler splits
  // on it: "rehire", "A", "123" come back as key[0] to key[2].
  return (c == Choice::Rehire ? QStringLiteral("rehire") : QStringLiteral("update")) + u'\x1f' +
         h.branch + u'\x1f' + h.storedEmpNo;
}

}  // namespace

// The source is held by reference and must outlive the dialog. The first plan is shown as given,
// without judging the sheet again, while options_ still has its defaults.
ImportPreview::ImportPreview(ImportSource& source, Sheet sheet, ImportPlan first, Guard guard,
                             QWidget* parent)
    : QDialog(parent),
      source_(source),
      sheet_(std::move(sheet)),
      plan_(std::move(first)),
      guard_(std::move(guard)) {
  setObjectName(QStringLiteral("frmImportPreview"));
  setWindowTitle(QStringLiteral("匯入預覽"));
  auto* layout = new QVBoxLayout(this);
  summary_ = new QLabel(this);
  summary_->setObjectName(QStringLiteral("labSummary"));
  layout->addWidget(summary_);

  auto* dates = new QFormLayout;
  // These rows are built once, from the first plan. Later plans only renew the text of the first
  // entry, so the clerk's selection in each list survives a replan.
  for (const DateColumn& d : plan_.dates) {
    auto* combo = new QComboBox(this);
    const QString column = source_.fields()[static_cast<size_t>(d.field)].column;
    combo->setObjectName(QStringLiteral("cboDateForm_") + column);
    combo->addItem(QStringLiteral("自動判斷（%1）").arg(FoundDateFormName(d.found)),
                   static_cast<int>(DateForm::Detect));
    combo->addItem(QStringLiteral("民國"), static_cast<int>(DateForm::Roc));
    combo->addItem(QStringLiteral("西元"), static_cast<int>(DateForm::Gregorian));
    const QString label = source_.fields()[static_cast<size_t>(d.field)].label;
    combo->setAccessibleName(label + QStringLiteral("的日期格式"));
    dates->addRow(label + QStringLiteral("："), combo);
    // activated comes only from the user's choice, so the text changes Show() makes to these lists
    // cannot start another replan. The option is keyed by column name, not by field index.
    connect(combo, &QComboBox::activated, this, [this, combo, column] {
      options_.dateForms[column] = static_cast<DateForm>(combo->currentData().toInt());
      Replan();
    });
    // dateForms_ and dateFields_ run in parallel: entry k of one belongs to entry k of the other,
    // and Show() relies on it.
    dateForms_.push_back(combo);
    dateFields_.push_back(d.field);
  }
  layout->addLayout(dates);

  rows_ = new QTableWidget(this);
  rows_->setObjectName(QStringLiteral("grdImportPlan"));
  rows_->setAccessibleName(QStringLiteral("匯入預覽"));
  rows_->setColumnCount(5);
  rows_->setHorizontalHeaderLabels({QStringLiteral("列"), QStringLiteral("動作"),
                                    QStringLiteral("員工"), QStringLiteral("內容"),
                                    QStringLiteral("處理")});
  rows_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  rows_->setWordWrap(true);
  rows_->verticalHeader()->hide();
  rows_->horizontalHeader()->setStretchLastSection(false);
  // The content column takes the spare width. Stretching the last section is off, since it would
  // otherwise widen the choice column instead.
  rows_->horizontalHeader()->setSectionResizeMode(3, QHeaderView::Stretch);
  layout->addWidget(rows_, 1);

  skipErrors_ = new QCheckBox(QStringLiteral("略過有錯誤的列"), this);
  skipErrors_->setObjectName(QStringLiteral("chkSkipErrors"));
  connect(skipErrors_, &QCheckBox::clicked, this, [this](bool on) {
    options_.skipErrorRows = on;
    Replan();
  });
  acceptWarnings_ = new QCheckBox(QStringLiteral("接受注意事項（身份證檢查碼）"), this);
  acceptWarnings_->setObjectName(QStringLiteral("chkAcceptWarnings"));
  // No replan here: the answer changes whether the plan may be written, not what the plan
  // contains.
  connect(acceptWarnings_, &QCheckBox::clicked, this, [this] { Show(); });
  layout->addWidget(skipErrors_);
  layout->addWidget(acceptWarnings_);
  refusal_ = new QLabel(this);
  refusal_->setObjectName(QStringLiteral("labRefusal"));
  refusal_->setWordWrap(true);
  layout->addWidget(refusal_);

  auto* buttons = new QDialogButtonBox(this);
  import_ = buttons->addButton(QStringLiteral("匯入"), QDialogButtonBox::AcceptRole);
  import_->setObjectName(QStringLiteral("cmdImport"));
  QPushButton* cancel = buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
  cancel->setObjectName(QStringLiteral("cmdCancel"));
  // The refusal is worked out again at this point, so accepting does not rest on the button's
  // enabled state alone.
  connect(buttons, &QDialogButtonBox::accepted, this, [this] {
    if (refusal().isEmpty()) accept();
  });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  resize(900, 600);
  Show();
}

bool ImportPreview::acceptWarnings() const { return acceptWarnings_->isChecked(); }

// The plan's own refusal comes first. Only a plan that passes it is tested for having something to
// write: with 0 additions, 0 updates and 0 rehires, for instance when each row is skipped, 匯入 is
// still refused.
QString ImportPreview::refusal() const {
  QString why = PlanRefusal(plan_, acceptWarnings());
  if (why.isEmpty() && plan_.count(RowAction::Add) + plan_.count(RowAction::Update) +
                               plan_.count(RowAction::Rehire) ==
                           0) {
    why = QStringLiteral("沒有要新增或變更的資料");
  }
  return why;
}

void ImportPreview::Replan() {
  // If Plan() throws, the assignment does not take place and plan_ keeps its earlier content,
  // which Show() then draws once the guard returns.
  guard_([this] { plan_ = source_.Plan(sheet_, options_); });
  Show();
}

void ImportPreview::Show() {
  const auto fields = source_.fields();
  summary_->setText(PlanSummary(plan_));
  rows_->clearContents();
  // Dropping the rows also discards the choice lists set into them, so the lists are created
  // afresh below and their selections restored from options_.
  rows_->setRowCount(0);
  const auto addRow = [this](const QString& row, const QString& action, const QString& who,
                             const QString& what) {
    const int r = rows_->rowCount();
    rows_->insertRow(r);
    const QString texts[] = {row, action, who, what};
    for (int c = 0; c < 4; ++c) rows_->setItem(r, c, new QTableWidgetItem(texts[c]));
    return r;
  };
  for (const Issue& i : plan_.fileErrors)
    addRow(QStringLiteral("檔案"), QStringLiteral("錯誤"), {}, i.text());
  for (const PlanRow& row : plan_.rows) {
    // One cell collects the changes, then the issues, then the holders of the identity number, one
    // per line; resizeRowsToContents() below makes the row tall enough.
    QStringList what;
    for (const FieldChange& c : row.changes) {
      const ImportColumn& f = fields[static_cast<size_t>(c.field)];
      what << QStringLiteral("%1：%2 → %3")
                  .arg(f.label, ShownValue(f, c.before), ShownValue(f, c.after));
    }
    for (const Issue& i : row.issues) what << i.text();
    if (!row.holders.empty()) {
      QStringList holders;
      for (const EmployeeRef& h : row.holders) holders << HolderText(h);
      what << QStringLiteral("身份證 %1 已屬於 %2")
                  .arg(row.idNo, holders.join(QStringLiteral("、")));
    }
    const int r = addRow(QString::number(row.row), ActionName(row.action),
                         row.target ? HolderText(*row.target) : QString(), what.join(u'\n'));
    // Answers are stored under the identity number, so a row without one gets no list, nor does a
    // row whose number nobody holds.
    if (row.holders.empty() || row.idNo.isEmpty()) continue;
    auto* combo = new QComboBox(rows_);
    combo->setObjectName(QStringLiteral("cboChoice_%1").arg(row.row));
    combo->setAccessibleName(QStringLiteral("第 %1 列的處理").arg(row.row));
    combo->addItem(QStringLiteral("（請選擇）"), QString());
    for (const EmployeeRef& h : row.holders) {
      combo->addItem(QStringLiteral("更新 ") + HolderText(h), ChoiceKey(Choice::Update, h));
      if (!h.onBooks) {
        combo->addItem(QStringLiteral("復職 ") + HolderText(h), ChoiceKey(Choice::Rehire, h));
      }
    }
    combo->addItem(QStringLiteral("略過此列"), ChoiceKey(Choice::Skip));
    const auto chosen = options_.resolutions.find(row.idNo);
    if (chosen != options_.resolutions.end()) {
      // The empty name and the onBooks value are fillers that ChoiceKey ignores. If the stored
      // holder is no longer offered, findData gives -1 and max turns that into entry 0, （請選擇）.
      const EmployeeRef ref{chosen->second.branch, chosen->second.storedEmpNo, {}, true};
      combo->setCurrentIndex(std::max(0, combo->findData(ChoiceKey(chosen->second.choice, ref))));
    }
    // The number is copied because the handler runs after this loop, when the reference to the
    // plan row is gone.
    const QString id = row.idNo;
    connect(combo, &QComboBox::activated, this, [this, combo, id] {
      const QStringList key = combo->currentData().toString().split(u'\x1f');
      // The （請選擇） entry carries an empty string, which splits into one empty part; choosing it
      // withdraws the stored answer.
      if (key.value(0).isEmpty()) {
        options_.resolutions.erase(id);
      } else if (key[0] == u"skip") {
        options_.resolutions[id] = Resolution{Choice::Skip, {}, {}};
      } else {
        options_.resolutions[id] = Resolution{key[0] == u"rehire" ? Choice::Rehire : Choice::Update,
                                              key.value(1), key.value(2)};
      }
      // Rebuilt after this signal returns: the list that sent it goes with the old rows.
      QMetaObject::invokeMethod(
          this, [this] { Replan(); }, Qt::QueuedConnection);
    });
    rows_->setCellWidget(r, 4, combo);
  }
  rows_->resizeColumnsToContents();
  rows_->resizeRowsToContents();
  // Matched by field rather than by position, so a date column that a later plan does not list
  // simply keeps its last text.
  for (size_t k = 0; k < dateForms_.size(); ++k) {
    for (const DateColumn& d : plan_.dates) {
      if (d.field == dateFields_[k]) {
        dateForms_[k]->setItemText(
            0, QStringLiteral("自動判斷（%1）").arg(FoundDateFormName(d.found)));
      }
    }
  }
  acceptWarnings_->setEnabled(plan_.warningCount() > 0);
  const QString why = refusal();
  refusal_->setText(why);
  import_->setEnabled(why.isEmpty());
}

}  // namespace hx
