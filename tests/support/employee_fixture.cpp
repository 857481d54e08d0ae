#include "support/employee_fixture.h"

#include "employee/code_list.h"

#include <QAbstractItemView>

#include <QTableView>
#include <QTest>
#include <algorithm>

namespace hx::test {
namespace {

QString Quoted(const QString& v) {
  QString d = v;
  d.replace(QLatin1Char('\''), QStringLiteral("''"));
  return QLatin1Char('\'') + d + QLatin1Char('\'');
}

}  // namespace

void LoadEmployeeFixture(const TempInstall& install) {
  install.sql(QStringLiteral(
      "INSERT INTO HXM00 (BRANCH, BRANCH_NAME) VALUES ('01', '台北總公司'), ('02', '台中分公司');"
      "INSERT INTO PMC01 (USER_ID) VALUES ('A001');"
      "INSERT INTO PMT03 (GROUP_ID, USER_ID) VALUES ('G1', 'A001');"
      "INSERT INTO PMT01 (GROUP_ID, PROG_ID) VALUES ('G1', 'HX40210');"
      "INSERT INTO HXC01 VALUES ('1', '中華民國'), ('2', '美國');"
      "INSERT INTO HXC03 VALUES ('1', '未婚'), ('2', '已婚');"
      "INSERT INTO HXC04 VALUES ('1', '大學'), ('2', '碩士');"
      "INSERT INTO HXC06 VALUES ('1', '正職'), ('2', '兼職');"
      "INSERT INTO HXC08 VALUES ('01', '經理'), ('02', '專員'), ('03', '助理');"
      "INSERT INTO HXC09 VALUES ('A', 'A型'), ('B', 'B型'), ('O', 'O型'), ('AB', 'AB型');"
      "INSERT INTO HXC10 VALUES ('1', '男'), ('2', '女');"));
}

void AddEmployee(const TempInstall& install, const QString& branch, const QString& empNo,
                 const QString& name, const QString& status,
                 const std::vector<std::pair<QString, QString>>& columns) {
  QString names = QStringLiteral("BRANCH, EMP_NO, NAME_CHI, STATUS_CODE");
  QString values =
      Quoted(branch) + ", " + Quoted(empNo) + ", " + Quoted(name) + ", " + Quoted(status);
  for (const auto& [column, value] : columns) {
    names += QStringLiteral(", ") + column;
    values += QStringLiteral(", ") + Quoted(value);
  }
  install.sql(QStringLiteral("INSERT INTO HXM01 (%1) VALUES (%2);").arg(names, values));
}

std::optional<QString> StoredValue(const TempInstall& install, const QString& empNo,
                                   const QString& column, const QString& branch) {
  const QueryRows rows =
      install.query(QStringLiteral("SELECT %1 FROM HXM01 WHERE BRANCH=%2 AND EMP_NO=%3")
                        .arg(column, Quoted(branch), Quoted(empNo)));
  if (rows.empty() || rows[0].empty()) return std::nullopt;
  return rows[0][0];
}

int CountRows(const TempInstall& install, const QString& sqlCount) {
  const QueryRows rows = install.query(sqlCount);
  if (rows.empty() || rows[0].empty() || !rows[0][0]) return -1;
  bool ok = false;
  const int n = rows[0][0]->toInt(&ok);
  return ok ? n : -1;
}

void MaintenanceWindowTest::SetUp() {
  LoadEmployeeFixture(install_);
  install_.writeConnect((install_.connectionString() + QStringLiteral("\r\n")).toUtf8());
  session_.installFolder = install_.binDir();
  session_.onRunEnded = [this](int status) { ended_.push_back(status); };
}

void MaintenanceWindowTest::TearDown() {
  form_.reset();
  session_.gateway.ReleaseResult();
}

void MaintenanceWindowTest::startWindow(const QString& args) {
  ASSERT_TRUE(RunStartup(session_, args));
  form_ = std::make_unique<frmHX40210>(session_);
  form_->setPauseMs(0);
  form_->Form_Load();
  form_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
}

void MaintenanceWindowTest::clickRow(int row) {
  QTableView* g = grid();
  const QModelIndex index = g->model()->index(row - 1, 0);
  ASSERT_TRUE(index.isValid()) << "row " << row;
  g->scrollTo(index);
  const QPoint at = g->visualRect(index).center();
  QTest::mouseClick(g->viewport(), Qt::LeftButton, Qt::NoModifier, at);
}

void MaintenanceWindowTest::typeInto(QWidget* w, const QString& text) {
  w->setFocus();
  for (const QChar ch : text) {
    QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(ch), Qt::NoModifier);
  }
}

QString MaintenanceWindowTest::cell(int row, int column) const {
  const QModelIndex index = grid()->model()->index(row - 1, column);
  return index.isValid() ? index.data().toString() : QString();
}

int MaintenanceWindowTest::gridRows() const { return grid()->model()->rowCount(); }

QTableView* MaintenanceWindowTest::grid() const { return Find<QTableView>(*form_, "grdHX40210"); }

int MaintenanceWindowTest::gridCurrentRow() const { return grid()->currentIndex().row(); }

void ExpectCellsFit(const QTableView* grid, const std::vector<int>& hidden) {
  const QAbstractItemModel* m = grid->model();
  const int gridLine = grid->showGrid() ? 1 : 0;
  for (int c = 0; c < m->columnCount(); ++c) {
    if (std::find(hidden.begin(), hidden.end(), c) != hidden.end()) {
      EXPECT_EQ(grid->columnWidth(c), 0) << "column " << c;
      continue;
    }
    for (int r = 0; r < m->rowCount(); ++r) {
      const QModelIndex index = m->index(r, c);
      EXPECT_LE(grid->sizeHintForIndex(index).width(), grid->columnWidth(c) - gridLine)
          << "row " << r + 1 << " column " << c << ": " << qPrintable(index.data().toString());
    }
  }
}

std::vector<QComboBox*> CodeCombos(const QObject& window) {
  std::vector<QComboBox*> combos;
  for (int t = 0; t < employee::kCodeTableCount; ++t) {
    combos.push_back(Find<QComboBox>(window, employee::CodeTables()[t].combo));
  }
  return combos;
}

}  // namespace hx::test
