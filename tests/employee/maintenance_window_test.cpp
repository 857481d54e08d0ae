/*
 * Runs the employee maintenance window against a small seeded database and checks what it shows,
 * what it stores and which messages it raises. Rows are added first, then startWindow() opens the
 * form, then a test clicks, types or calls a menu handler and compares controls, message log and
 * stored columns. Answers to message boxes are queued before the action that asks, because the
 * question comes up inside that action. Tests of layout at several resolutions build windows of
 * their own, since the scale and the font have to be in place before a form is constructed. Grid
 * helpers count rows from 1, while gridCurrentRow() and Qt's own calls count from 0.
 */
#include "data/query_helpers.h"
#include "layout/twips.h"
#include "record/code_list.h"
#include "record/employee_record.h"
#include "support/employee_fixture.h"
#include "ui/lock_keys.h"
#include "ui/multi_line_edit.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QHash>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScopeGuard>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyleOptionGroupBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QToolBar>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace hx::test {
namespace {

// Seeds the employees but does not open the window: each test calls startWindow() itself, so it
// can first add rows or other records that the form must find on loading.
class MaintenanceWindow : public MaintenanceWindowTest {
 protected:
  void SetUp() override {
    MaintenanceWindowTest::SetUp();
    // The only employee with most columns filled, and the first one listed, so the tests of shown
    // values and of saving lean on this row. Changing a value here means changing their
    // expectations too.
    AddEmployee(install_, "01", "010001", "王大明", "1",
                {{"NAME_ENG", "David Wang"},
                 {"ID_NO", "A123456789"},
                 {"BIRTH_DATE", "19760809"},
                 {"ARRI_DATE", "20110101"},
                 {"JOB_TITLE", "01"},
                 {"SEX_TYPE", "1"},
                 {"OFF_DATE", "20200131"},
                 {"ADDR_DOMI", "臺北市中正區忠孝西路一段"},
                 {"REMK", "備註一"}});
    AddEmployee(install_, "01", "010002", "李小華", "1",
                {{"ID_NO", "B223456789"}, {"JOB_TITLE", "02"}, {"SEX_TYPE", "2"}});
    // Status "2" and "3" both count as off duty in the list filter; "1" alone counts as on duty.
    AddEmployee(install_, "01", "010003", "張志強", "2", {{"ID_NO", "C123456789"}});
    AddEmployee(install_, "01", "010004", "陳美玲", "3", {{"ID_NO", "D223456789"}});
    // With an empty status this employee matches neither filter box, so the row appears only when
    // the list is unfiltered.
    AddEmployee(install_, "01", "010005", "林無碼", "", {{"ID_NO", "E123456789"}});
    // Belongs to another branch: it never appears in the lists checked here, but its identity
    // number still blocks a duplicate in branch 01.
    AddEmployee(install_, "02", "020001", "趙分店", "1", {{"ID_NO", "F123456789"}});
  }

  // Number of question boxes asked so far.
  int questions() const {
    // The comparison yields 0 or 1, so the sum counts the boxes that offered more than a plain Ok.
    // Notices are left out, and messages_.clear() starts the count again.
    int n = 0;
    for (const auto& m : messages_.shown()) n += m.buttons != MessageButtons::Ok;
    return n;
  }
  // Checks only the newest box; a test that needs exactly one must check the size of the log as
  // well. The ASSERT protects back() from an empty log, but it leaves just this helper and the
  // calling test goes on.
  void expectLast(const QString& text, const QString& title, MessageIcon icon) {
    ASSERT_FALSE(messages_.shown().empty());
    const auto& m = messages_.shown().back();
    EXPECT_EQ(m.text, text);
    EXPECT_EQ(m.title, title);
    EXPECT_EQ(m.icon, icon);
  }
};

TEST_F(MaintenanceWindow, OpensOnTheFirstEmployeeOnTheBooks) {
  startWindow();
  EXPECT_EQ(form_->windowTitle(), QStringLiteral("員工管理--員工基本資料"));
  EXPECT_TRUE(messages_.shown().empty());
  // Of the five employees in branch 01 only the two with status "1" are listed at the start.
  ASSERT_EQ(gridRows(), 2);
  EXPECT_EQ(cell(1, 0), QStringLiteral("王大明 David Wang"));
  EXPECT_EQ(cell(1, 1), QStringLiteral("經理"));
  EXPECT_EQ(cell(1, 2), QStringLiteral("010001"));
  EXPECT_EQ(cell(2, 0), QStringLiteral("李小華"));  // a NULL English name leaves the Chinese name
  // Column 2 carries the full employee number at zero width. Later tests read it through cell(row,
  // 2) to tell which employee a row stands for.
  EXPECT_EQ(grid()->columnWidth(2), 0);

  // The box leaves out the two-digit branch prefix: "010001" is shown as "0001".
  EXPECT_EQ(Find<QLineEdit>(*form_, "txtEMP_NO")->text(), QStringLiteral("0001"));
  EXPECT_EQ(Find<QLineEdit>(*form_, "txtNAME_CHI")->text(), QStringLiteral("王大明"));
  // Dates are shown with the ROC year, which is the western year less 1911: 1976 gives 65, 2011
  // gives 100 and 2020 gives 109.
  EXPECT_EQ(Find<QLineEdit>(*form_, "txtBIRTH_DATE")->text(), QStringLiteral("65/08/09"));
  EXPECT_EQ(Find<QLineEdit>(*form_, "txtARRI_DATE")->text(), QStringLiteral("100/01/01"));
  EXPECT_EQ(Find<QLineEdit>(*form_, "txtOFF_DATE")->text(), QStringLiteral("109/01/31"));
  EXPECT_EQ(Find<QComboBox>(*form_, "cboJOB_TITLE")->currentText(), QStringLiteral("經理"));
  EXPECT_EQ(Find<QComboBox>(*form_, "cboSEX_TYPE")->currentText(), QStringLiteral("男"));
  // No code was stored for this column, so the list shows no entry instead of falling back to its
  // first one.
  EXPECT_EQ(Find<QComboBox>(*form_, "cboMARR_TYPE")->currentIndex(), -1);
  EXPECT_EQ(Find<MultiLineEdit>(*form_, "txtREMK")->text(), QStringLiteral("備註一"));
  EXPECT_EQ(Find<QLabel>(*form_, "labSTATUS_CODE")->text(), QStringLiteral("在籍"));
  EXPECT_EQ(form_->IsDirty(), 0);
  EXPECT_EQ(form_->statusText(), QStringLiteral("修改完成請按[存檔]鈕."));
  // Each page tab shows its caption beside its picture, whole.
  auto* tabs = Find<QTabWidget>(*form_, "SSTab1");
  const QStringList captions = {QStringLiteral("基本資料"), QStringLiteral("聯絡資料")};
  // value(i) gives an empty string past the end of the list, so an additional tab would fail on
  // its caption and not crash the test.
  for (int i = 0; i < tabs->count(); ++i) {
    EXPECT_EQ(tabs->tabText(i), captions.value(i));
    EXPECT_FALSE(tabs->tabIcon(i).isNull());
    const QFontMetrics fm(tabs->tabBar()->font());
    EXPECT_GE(tabs->tabBar()->tabRect(i).width(),
              fm.horizontalAdvance(captions.value(i)) + tabs->iconSize().width())
        << i;
  }
  EXPECT_FALSE(Find<QMenu>(*form_, "mnuHelpx")->menuAction()->isVisible());
  // The code lists hold the table's descriptions, in code order.
  ASSERT_EQ(Find<QComboBox>(*form_, "cboBLOOD_TYPE")->count(), 4);
  EXPECT_EQ(Find<QComboBox>(*form_, "cboBLOOD_TYPE")->itemText(0), QStringLiteral("A型"));
  // Codes begins with an empty code that has no entry in the box, so the two are one apart: entry
  // 0, "A型", belongs to Codes[1], "A".
  EXPECT_EQ(form_->codeList(5).Codes, QStringList({"", "A", "AB", "B", "O"}));
}

// The form builds a control for every column of the record, as the record table says.
TEST_F(MaintenanceWindow, EveryRecordFieldHasItsControl) {
  startWindow();
  QStringList columns;
  for (const employee::RecordField& f : employee::RecordFields()) {
    columns << QString::fromLatin1(f.column);
    SCOPED_TRACE(f.column);
    // Held in a variable because constData() points into it; the pointer has to stay valid through
    // the lookups below.
    const QByteArray control = f.ControlName().toLatin1();
    // There is no default case, so a new field kind needs a case of its own here, or its controls
    // go unchecked.
    switch (f.kind) {
      case employee::FieldKind::Code:
        EXPECT_STREQ(employee::CodeTables()[f.codeTable].column, f.column);
        EXPECT_FALSE(Find<QComboBox>(*form_, control.constData())->isEditable());
        break;
      case employee::FieldKind::MultiLine:
        EXPECT_EQ(Find<MultiLineEdit>(*form_, control.constData())->maxLength(), f.maxLength);
        break;
      case employee::FieldKind::Text:
      case employee::FieldKind::RocDate:
        EXPECT_EQ(Find<QLineEdit>(*form_, control.constData())->maxLength(), f.maxLength);
        break;
    }
  }
  EXPECT_EQ(columns.size(), 37);
  // removeDuplicates() returns how many entries it took out and changes the list, so the count of
  // 37 is checked before it. With 0 removed, the join below still sees every column in table
  // order.
  EXPECT_EQ(columns.removeDuplicates(), 0);
  EXPECT_EQ(employee::SelectList(), columns.join(u';'));
  EXPECT_EQ(Find<QLineEdit>(*form_, "txtEMP_NO")->maxLength(), 10);
}

// Both boxes ticked and both boxes clear mean the same: no filter, so even the employee without a
// status is listed.
TEST_F(MaintenanceWindow, StatusBoxesFilterTheList) {
  startWindow();
  const struct {
    bool on, off;
    QStringList numbers;
  } cases[] = {
      {true, false, {"010001", "010002"}},
      {false, true, {"010003", "010004"}},
      {true, true, {"010001", "010002", "010003", "010004", "010005"}},
      {false, false, {"010001", "010002", "010003", "010004", "010005"}},
  };
  // One window serves all cases, so each starts from the boxes the previous one left. From the
  // first to the second case both are clicked: on duty goes off, then off duty goes on.
  for (const auto& c : cases) {
    // Click whichever box must change, as a user would.
    if (Find<QCheckBox>(*form_, "chkON_DUTY")->isChecked() != c.on)
      QTest::mouseClick(Find<QCheckBox>(*form_, "chkON_DUTY"), Qt::LeftButton);
    if (Find<QCheckBox>(*form_, "chkOFF_DUTY")->isChecked() != c.off)
      QTest::mouseClick(Find<QCheckBox>(*form_, "chkOFF_DUTY"), Qt::LeftButton);
    QStringList shown;
    for (int r = 1; r <= gridRows(); ++r) shown << cell(r, 2);
    EXPECT_EQ(shown, c.numbers) << c.on << c.off;
    EXPECT_EQ(grid()->columnWidth(2), 0);
    // Each new filter also moves the form to the first employee listed; for "010003" the number
    // box must read "0003".
    EXPECT_EQ(Find<QLineEdit>(*form_, "txtEMP_NO")->text(), c.numbers.first().mid(2));
  }
  EXPECT_TRUE(messages_.shown().empty());
}

// The list's columns fill its viewport, the vertical scrollbar's share excepted: the title
// is never behind the scrollbar or out to the right, at 96 and 120 DPI, at the design size,
// larger, and on a 1024 x 768 screen, with the scrollbar and without it. The title is as wide
// as its widest cell; the name takes the rest.
TEST_F(MaintenanceWindow, ListColumnsFitTheViewportBesideTheScrollbar) {
  // An off-duty employee with a very long name, so the short list without a scrollbar has a wide
  // cell to cope with too.
  AddEmployee(install_, "01", "010006", "歐陽娜娜", "2",
              {{"NAME_ENG", "Nana Ouyang-Featherstonehaugh"}, {"JOB_TITLE", "03"}});
  // Adds 010010 to 010069, all on duty. With the two seeded ones that makes 62 rows, enough to
  // need the scrollbar at every size tried below.
  for (int i = 10; i < 70; ++i) {
    AddEmployee(install_, "01", QStringLiteral("0100%1").arg(i),
                QStringLiteral("員工%1 Someone With A Long Name").arg(i), "1",
                {{"JOB_TITLE", "01"}});
  }
  startWindow();
  const QFont font = QApplication::font();
  // A twip is 1/1440 inch, so 96 DPI gives 1440 / 96 = 15 twips per pixel and 120 DPI gives 12.
  // The font factor is 120 / 96 = 1.25.
  const struct {
    int dpi;
    double twipsPerPixel, fontScale;
  } screens[] = {{96, 15, 1.0}, {120, 12, 1.25}};
  for (const auto& screen : screens) {
    // The override and the application font are global and must be set before the window is built.
    // The guard puts both back at the end of each pass, also when an ASSERT leaves the test early,
    // so later tests do not inherit them.
    SetTwipsPerPixelOverride(QPointF(screen.twipsPerPixel, screen.twipsPerPixel));
    QFont scaled = font;
    scaled.setPointSizeF(font.pointSizeF() * screen.fontScale);
    QApplication::setFont(scaled);
    auto restore = qScopeGuard([&] {
      SetTwipsPerPixelOverride(std::nullopt);
      QApplication::setFont(font);
    });
    // The default QSize() is invalid and stands for the design size: the resize below is skipped
    // for it.
    for (const QSize size : {QSize(), QSize(1000, 700), QSize(1024, 768), QSize(1400, 1000)}) {
      SCOPED_TRACE(testing::Message()
                   << screen.dpi << " DPI, " << size.width() << "x" << size.height());
      // Built here and not taken from startWindow(), so that construction and loading happen under
      // the scale and font of this pass. It is destroyed before the guard restores them.
      frmHX40210 w(session_);
      w.setPauseMs(0);
      w.Form_Load();
      w.show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
      if (size.isValid()) w.resize(size);
      QApplication::processEvents();
      auto* g = Find<QTableView>(w, "grdHX40210");
      auto* offDuty = Find<QCheckBox>(w, "chkOFF_DUTY");
      auto* onDuty = Find<QCheckBox>(w, "chkON_DUTY");
      // Measures the grid after pending events have run, since layout following a click or resize
      // may still be waiting. A failed ASSERT leaves only the lambda, not the test.
      auto expectFit = [&](bool scrollbar) {
        QApplication::processEvents();
        ASSERT_EQ(g->verticalScrollBar()->isVisible(), scrollbar);
        const int viewport = g->viewport()->width();
        // Right edge of the title column in viewport pixels. It may fall short by one pixel at
        // most: in a viewport 220 wide, 219 and 220 pass.
        const int right = g->columnViewportPosition(1) + g->columnWidth(1);
        EXPECT_LE(right, viewport);
        EXPECT_GE(right, viewport - 1);  // no gap either
        EXPECT_EQ(g->columnWidth(2), 0);
        EXPECT_EQ(g->horizontalScrollBar()->maximum(), 0);
        // The column width includes the grid line, so a cell has one pixel less for its content
        // when the grid is drawn.
        const int gridLine = g->showGrid() ? 1 : 0;
        for (int r = 0; r < g->model()->rowCount(); ++r) {
          EXPECT_LE(g->sizeHintForIndex(g->model()->index(r, 1)).width(),
                    g->columnWidth(1) - gridLine)
              << r;
        }
        // One twip of slack is less than a pixel at either scale, so it covers rounding without
        // hiding a column that is too narrow.
        EXPECT_GE(ColumnTwips(g, 1), ColumnMinimumTwips(g, 1) - 1);
      };
      expectFit(true);
      // Only the employees off the books: few rows, no scrollbar.
      offDuty->click();
      // The two clicks pass through the unfiltered list: ticking off duty shows everybody, then
      // clearing on duty leaves 010003, 010004 and 010006.
      onDuty->click();
      expectFit(false);
      // Off duty is still ticked, so this shows all 66 employees and not the 62 of the start.
      onDuty->click();  // and back: the scrollbar comes again
      expectFit(true);
    }
  }
}

// WCAG contrast ratio of two colours.
double Contrast(QColor a, QColor b) {
  auto luminance = [](QColor c) {
    auto channel = [](double v) {
      // Turns a stored sRGB channel from 0 to 1 into linear light; the weighted sum below is only
      // meaningful on linear values.
      return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
  };
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The colour most of a field's inside is painted in, and the one of its text (the pixel
// that stands out most from it), as drawn.
std::pair<QColor, QColor> DrawnColours(QWidget* field) {
  const QImage image = field->grab().toImage();
  QHash<QRgb, int> counts;
  // Three pixels are skipped on each side so that the field's frame does not count as its
  // background or text.
  for (int y = 3; y < image.height() - 3; ++y) {
    for (int x = 3; x < image.width() - 3; ++x) ++counts[image.pixel(x, y)];
  }
  QRgb background = 0;
  for (auto it = counts.begin(); it != counts.end(); ++it) {
    // value() returns 0 for a colour not in the table, so the first entry replaces the starting 0.
    // Unlike operator[] it inserts nothing, which matters because an insertion could invalidate
    // the iterator.
    if (it.value() > counts.value(background)) background = it.key();
  }
  QColor text = QColor(background);
  for (auto it = counts.begin(); it != counts.end(); ++it) {
    // Smoothed glyph edges give many shades between text and background; taking the strongest
    // contrast finds the core of the strokes.
    if (Contrast(QColor(it.key()), QColor(background)) > Contrast(text, QColor(background))) {
      text = QColor(it.key());
    }
  }
  return {QColor(background), text};
}

// The read-only number is readable (at least 4.5:1) and still looks unlike an input.
TEST_F(MaintenanceWindow, ReadOnlyNumberIsReadableAndLooksReadOnly) {
  startWindow();
  auto* number = Find<QLineEdit>(*form_, "txtEMP_NO");
  auto* name = Find<QLineEdit>(*form_, "txtNAME_CHI");
  ASSERT_EQ(number->text(), QStringLiteral("0001"));
  EXPECT_FALSE(number->isEnabled());  // out of the focus order, not editable
  const auto [back, text] = DrawnColours(number);
  EXPECT_GE(Contrast(back, text), 4.5)
      << qPrintable(back.name()) << " / " << qPrintable(text.name());
  const auto [inputBack, inputText] = DrawnColours(name);
  // Two equal backgrounds would give exactly 1, so 1.05 asks for a slight but real difference
  // between the locked field and an input.
  EXPECT_GE(Contrast(back, inputBack), 1.05)
      << qPrintable(back.name()) << " vs " << qPrintable(inputBack.name());
}

// A screen reader hears each field by its caption: the caption is the field's buddy.
TEST_F(MaintenanceWindow, EveryInputListAndButtonHasAnAccessibleName) {
  startWindow();
  ExpectAccessibleNames(*form_);
  const struct {
    const char* control;
    const char* name;
  } named[] = {{"txtNAME_CHI", "姓名(中文)"},
               {"cboJOB_TITLE", "職稱"},
               {"txtEMP_NO", "員工編號"},
               {"txtEMER_RELA", "緊急聯絡人與員工關係"},
               {"txtADDR_CONT", "通訊地址"}};
  for (const auto& n : named) {
    auto* w = Find<QWidget>(*form_, n.control);
    EXPECT_EQ(AccessibleName(w), QString::fromUtf8(n.name)) << n.control;
    // The link runs from label to field and a widget cannot be asked for its label, so all labels
    // of the form are searched.
    bool buddied = false;
    for (QLabel* l : form_->findChildren<QLabel*>()) buddied = buddied || l->buddy() == w;
    EXPECT_TRUE(buddied) << n.control;
  }
}

// Every code list is named by its caption from the record table, whatever it shows: the
// entry shown is its value, and choosing another changes the value alone.
TEST_F(MaintenanceWindow, CodeListsAreNamedByTheirCaptionsNotTheirEntries) {
  startWindow();
  const auto fields = employee::RecordFields();
  // Counted so that the loop cannot pass by finding no code fields; the total has to match the
  // number of code tables.
  int lists = 0;
  for (const employee::RecordField& f : fields) {
    if (f.kind != employee::FieldKind::Code) continue;
    ++lists;
    auto* combo = Find<QComboBox>(*form_, qPrintable(f.ControlName()));
    SCOPED_TRACE(qPrintable(combo->objectName()));
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(combo);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->role(), QAccessible::ComboBox);
    ASSERT_GE(combo->count(), 2);
    // Two different entries and then none. The name has to stay the same for all three while the
    // value follows the box, down to the empty text at -1.
    for (const int entry : {0, 1, -1}) {
      combo->setCurrentIndex(entry);
      EXPECT_EQ(a->text(QAccessible::Name), f.AccessibleName()) << entry;
      EXPECT_EQ(a->text(QAccessible::Value), combo->currentText()) << entry;
    }
    // Its list is its child, as a screen reader walks it.
    ASSERT_GE(a->childCount(), 1);
    EXPECT_EQ(a->child(0)->object(), combo->view());
    EXPECT_EQ(a->indexOfChild(a->child(0)), 0);
  }
  EXPECT_EQ(lists, employee::kCodeTableCount);
  EXPECT_EQ(AccessibleName(Find<QComboBox>(*form_, "cboSEX_TYPE")), QStringLiteral("性別"));
}

// The list's table holds the two columns shown; the employee number, kept out of sight, is
// no column of it.
TEST_F(MaintenanceWindow, TheListsHiddenNumberIsNoColumnOfItsTable) {
  startWindow();
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(grid());
  ASSERT_NE(a, nullptr);
  QAccessibleTableInterface* t = a->tableInterface();
  ASSERT_NE(t, nullptr);
  // The grid itself has three columns, the last at zero width; hiding by width alone would still
  // leave it in the accessible table.
  ASSERT_EQ(t->columnCount(), 2);
  EXPECT_EQ(t->columnDescription(0), QStringLiteral("員工姓名"));
  EXPECT_EQ(t->columnDescription(1), QStringLiteral("職稱"));
  EXPECT_EQ(t->rowCount(), gridRows());
  // Accessible rows start at 0 and do not count the header, so row 0 here is row 1 for cell().
  EXPECT_EQ(t->cellAt(0, 0)->text(QAccessible::Name), cell(1, 0));
  EXPECT_EQ(t->cellAt(0, 2), nullptr);
}

// A paste that a field's limit cuts says so in the status line, in a line field and in a
// multi-line one; the next key clears it as any status text.
TEST_F(MaintenanceWindow, APasteCutByTheFieldsLimitIsToldInTheStatusLine) {
  startWindow();
  // Key events go by keyboard focus, which needs an active window, so the test waits for that
  // before it sets the focus.
  form_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
  const employee::RecordField* nameField = employee::FindField("NAME_CHI");
  auto* name = Find<QLineEdit>(*form_, "txtNAME_CHI");
  name->setFocus();
  // Selecting everything makes the paste replace the old text, so exactly 3 characters are over.
  // Added to the three of "王大明", the same paste would lose 6.
  name->selectAll();
  QGuiApplication::clipboard()->setText(QString(nameField->maxLength + 3, u'王'));
  QTest::keyClick(name, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(name->text(), QString(nameField->maxLength, u'王'));
  EXPECT_EQ(form_->statusText(), QStringLiteral("貼上的文字超過欄位長度，已截去 3 個字"));

  auto* remark = Find<MultiLineEdit>(*form_, "txtREMK");
  remark->setFocus();
  remark->selectAll();
  QGuiApplication::clipboard()->setText(QString(remark->maxLength() + 5, u'備'));
  QTest::keyClick(remark, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(remark->text().size(), remark->maxLength());
  EXPECT_EQ(form_->statusText(), QStringLiteral("貼上的文字超過欄位長度，已截去 5 個字"));
  // The cut paste has left the field full, so one more key is refused and brings the message for
  // typing in place of the one for pasting.
  QTest::keyClicks(remark, QStringLiteral("x"));
  EXPECT_EQ(form_->statusText(),
            QStringLiteral("此欄位最多 %1 個字，多出的字未輸入").arg(remark->maxLength()));
  QTest::keyClick(remark, Qt::Key_Backspace);
  EXPECT_NE(form_->statusText(),
            QStringLiteral("此欄位最多 %1 個字，多出的字未輸入").arg(remark->maxLength()));
}

// The area of a group box its contents may use: inside the border, under the title.
QRect GroupContents(QGroupBox* g) {
  QStyleOptionGroupBox opt;
  opt.initFrom(g);
  opt.text = g->title();
  opt.lineWidth = 1;
  opt.subControls = QStyle::SC_GroupBoxFrame |
                    (g->title().isEmpty() ? QStyle::SC_None : QStyle::SC_GroupBoxLabel);
  return g->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxContents, g);
}

// Nothing of the emergency contact group is cut: every caption shows its whole text, every
// field its line of text, all inside the group's border and under its title, and the group
// inside the page's frame. At the design size and larger, at 96 DPI and at 120 DPI (where
// the layout keeps 96 DPI's pixels and the font grows by a quarter).
TEST_F(MaintenanceWindow, EmergencyContactGroupIsNotClipped) {
  startWindow();
  const QFont font = QApplication::font();
  const struct {
    int dpi;
    double twipsPerPixel, fontScale;
  } screens[] = {{96, 15, 1.0}, {120, 12, 1.25}};
  for (const auto& screen : screens) {
    SetTwipsPerPixelOverride(QPointF(screen.twipsPerPixel, screen.twipsPerPixel));
    QFont scaled = font;
    scaled.setPointSizeF(font.pointSizeF() * screen.fontScale);
    QApplication::setFont(scaled);
    auto restore = qScopeGuard([&] {
      SetTwipsPerPixelOverride(std::nullopt);
      QApplication::setFont(font);
    });
    for (double size : {1.0, 1.5}) {
      SCOPED_TRACE(testing::Message() << screen.dpi << " DPI, size x" << size);
      frmHX40210 w(session_);
      w.setPauseMs(0);
      w.Form_Load();
      w.show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
      if (size > 1) w.resize(qRound(w.width() * size), qRound(w.height() * size));
      // The group sits on the second tab, so that page is made current and its events are handled
      // before anything is measured.
      Find<QTabWidget>(w, "SSTab1")->setCurrentIndex(1);
      QApplication::processEvents();

      auto* group = Find<QGroupBox>(w, "Frame3");
      auto* page = Find<QGroupBox>(w, "Frame1");
      // geometry() is relative to the parent, so this comparison holds only while Frame3 is a
      // direct child of Frame1. The check against txtREMK likewise needs both to share a parent.
      EXPECT_TRUE(GroupContents(page).contains(group->geometry()))
          << group->geometry().bottom() << " in " << GroupContents(page).bottom();
      EXPECT_GT(group->y(), Find<MultiLineEdit>(w, "txtREMK")->geometry().bottom());
      const QRect inside = GroupContents(group);
      // Only direct children are the group's captions and fields; a full search would also return
      // widgets that a field builds inside itself.
      const QList<QWidget*> parts = group->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
      EXPECT_EQ(parts.size(), 10);
      for (QWidget* part : parts) {
        const QString name =
            qobject_cast<QLabel*>(part) ? static_cast<QLabel*>(part)->text() : part->objectName();
        EXPECT_TRUE(inside.contains(part->geometry())) << qPrintable(name);
        const QFontMetrics fm(part->font());
        if (auto* l = qobject_cast<QLabel*>(part)) {
          EXPECT_LE(fm.horizontalAdvance(l->text()), l->width()) << qPrintable(name);
          EXPECT_LE(fm.height(), l->height()) << qPrintable(name);
        } else {
          // A field loses its frame at top and bottom, so the line of text must fit in the height
          // less twice the frame width.
          const int frame = part->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, part);
          EXPECT_LE(fm.height(), part->height() - 2 * frame) << qPrintable(name);
        }
        for (QWidget* other : parts) {
          if (other != part) {
            EXPECT_FALSE(part->geometry().intersects(other->geometry()))
                << qPrintable(name) << " / " << qPrintable(other->objectName());
          }
        }
      }
    }
  }
}

// CAPS and NUM follow the lock keys: read again at each lock key and when the window becomes
// active; a key that is off greys its panel. Where the platform cannot tell (here, offscreen)
// they stay as plain labels.
TEST_F(MaintenanceWindow, CapsAndNumFollowTheLockKeys) {
  // Has to come before a reader is installed: this is the platform's own answer, and it is empty
  // when the lock state cannot be told.
  EXPECT_FALSE(ReadLockKeys().has_value());
  std::optional<LockKeyState> keys = LockKeyState{false, true};
  // The lambda refers to the local keys, so assigning keys plays the part of the user's lock keys.
  // The guard must remove the reader before that variable goes away. Installing it before
  // startWindow() lets the first reading already show caps off and num on.
  SetLockKeyReader([&] { return keys; });
  auto restore = qScopeGuard([] { SetLockKeyReader({}); });
  startWindow();
  auto* caps = Find<QLabel>(*form_, "stbStatusPanel3");
  auto* num = Find<QLabel>(*form_, "stbStatusPanel4");
  EXPECT_EQ(caps->text(), "CAPS");
  EXPECT_FALSE(caps->isEnabled());
  EXPECT_TRUE(num->isEnabled());

  auto* field = Find<QLineEdit>(*form_, "txtNAME_ENG");
  // The steps build on each other. At Key_A the reader would say caps off and num on, yet the
  // panels keep true and false from the step before, which shows that nothing was read.
  const struct {
    Qt::Key key;
    std::optional<LockKeyState> now;
    bool caps, num;
  } steps[] = {
      {Qt::Key_CapsLock, LockKeyState{true, true}, true, true},
      {Qt::Key_NumLock, LockKeyState{true, false}, true, false},
      {Qt::Key_A, LockKeyState{false, true}, true, false},  // not a lock key: not read
      {Qt::Key_CapsLock, std::nullopt, true, false},        // cannot tell: as they were
      {Qt::Key_CapsLock, LockKeyState{false, false}, false, false},
  };
  for (const auto& step : steps) {
    keys = step.now;
    QTest::keyClick(field, step.key);
    EXPECT_EQ(caps->isEnabled(), step.caps) << step.key;
    EXPECT_EQ(num->isEnabled(), step.num) << step.key;
  }
  // Changed while another program had the keyboard: seen when the window is active again.
  keys = LockKeyState{true, true};
  QEvent activate(QEvent::WindowActivate);
  // sendEvent() delivers at once, so the panels can be checked without running the event loop.
  QApplication::sendEvent(form_.get(), &activate);
  EXPECT_TRUE(caps->isEnabled());
  EXPECT_TRUE(num->isEnabled());
}

// An empty list still keeps one blank row, so a row count of 1 does not prove that there is an
// employee; the empty number cell does. None of the seeded employees is in branch 03.
TEST_F(MaintenanceWindow, BranchWithoutEmployeesShowsOneBlankRowAndAnEmptyForm) {
  startWindow(QStringLiteral("A001 X 03 Y"));
  EXPECT_EQ(gridRows(), 1);
  EXPECT_EQ(cell(1, 2), QString());
  EXPECT_TRUE(Find<QLineEdit>(*form_, "txtEMP_NO")->text().isEmpty());
  EXPECT_TRUE(Find<QLineEdit>(*form_, "txtNAME_CHI")->text().isEmpty());
  EXPECT_EQ(form_->IsDirty(), 0);
}

// The question concerns the employee being left, not the one clicked. Both answers go on to the
// clicked row; they differ only in whether the edits reach the database first.
TEST_F(MaintenanceWindow, MovingToAnotherRowOffersToSaveChanges) {
  startWindow();
  clickRow(2);
  EXPECT_EQ(Find<QLineEdit>(*form_, "txtNAME_CHI")->text(), QStringLiteral("李小華"));
  EXPECT_EQ(questions(), 0);

  // No: the edits are dropped and the clicked employee is shown.
  typeInto(Find<QLineEdit>(*form_, "txtNAME_CHI"), QStringLiteral("改"));
  // A single typed character is enough to mark the form as changed.
  EXPECT_EQ(form_->IsDirty(), 1);
  messages_.answerNext(MessageAnswer::No);
  clickRow(1);
  EXPECT_EQ(questions(), 1);
  expectLast(QStringLiteral("是否變更儲存??"), QStringLiteral("變更儲存"), MessageIcon::Question);
  EXPECT_EQ(Find<QLineEdit>(*form_, "txtNAME_CHI")->text(), QStringLiteral("王大明"));
  // Checks the database as well as the form, because a wrongly saved edit would not show once the
  // form has moved to another employee.
  EXPECT_EQ(StoredValue(install_, "010002", "NAME_CHI"), QStringLiteral("李小華"));
  EXPECT_EQ(form_->IsDirty(), 0);

  // Yes: saved, reloaded, and the clicked row shown.
  Find<QLineEdit>(*form_, "txtNAME_CHI")->setFocus();
  // Without the selection the new name would be added to the old one instead of replacing it.
  Find<QLineEdit>(*form_, "txtNAME_CHI")->selectAll();
  typeInto(Find<QLineEdit>(*form_, "txtNAME_CHI"), QStringLiteral("王大同"));
  messages_.answerNext(MessageAnswer::Yes);
  clickRow(2);
  EXPECT_EQ(StoredValue(install_, "010001", "NAME_CHI"), QStringLiteral("王大同"));
  EXPECT_EQ(Find<QLineEdit>(*form_, "txtNAME_CHI")->text(), QStringLiteral("李小華"));
  // clickRow(2) is index 1 here. The row must survive the reload that follows saving and not jump
  // back to the saved employee.
  EXPECT_EQ(gridCurrentRow(), 1);
  EXPECT_EQ(cell(1, 0), QStringLiteral("王大同 David Wang"));
  EXPECT_EQ(form_->IsDirty(), 0);
}

TEST_F(MaintenanceWindow, SavesAnExistingEmployeeWithAuditColumns) {
  startWindow();
  // The apostrophe ends a string literal in SQL, so this name is stored whole only if the save
  // quotes or binds its values properly.
  Find<QLineEdit>(*form_, "txtNAME_CHI")->setText(QStringLiteral("O'Neil 王"));
  Find<QLineEdit>(*form_, "txtID_NO")
      ->setText(QStringLiteral(" A123456789 "));  // checked trimmed, stored as typed
  // What is stored is the entry's code and not its position: entry 1 is saved as "2".
  Find<QComboBox>(*form_, "cboMARR_TYPE")->setCurrentIndex(1);
  ASSERT_TRUE(form_->mnuSave_Click());
  EXPECT_TRUE(messages_.shown().empty());
  EXPECT_EQ(StoredValue(install_, "010001", "NAME_CHI"), QStringLiteral("O'Neil 王"));
  EXPECT_EQ(StoredValue(install_, "010001", "ID_NO"), QStringLiteral(" A123456789 "));
  EXPECT_EQ(StoredValue(install_, "010001", "MARR_TYPE"), QStringLiteral("2"));
  // The date makes a round trip through the form: shown as 65/08/09 and written back as 1976 plus
  // month and day.
  EXPECT_EQ(StoredValue(install_, "010001", "BIRTH_DATE"), QStringLiteral("19760809"));
  EXPECT_EQ(StoredValue(install_, "010001", "BLOOD_TYPE"), QString());
  // Untouched by an update.
  EXPECT_EQ(StoredValue(install_, "010001", "OFF_DATE"), QStringLiteral("20200131"));
  EXPECT_EQ(StoredValue(install_, "010001", "STATUS_CODE"), QStringLiteral("1"));
  EXPECT_EQ(StoredValue(install_, "010001", "ENTRY_ID"), QStringLiteral("A001"));
  EXPECT_EQ(StoredValue(install_, "010001", "MODIFY_ID"), QStringLiteral("A001"));
  // The moment of saving changes with each run, so only the length is checked: 8 digits for a
  // date, 6 for a time. value_or("") turns a missing value into a failed length.
  EXPECT_EQ(StoredValue(install_, "010001", "ENTRY_DATE").value_or("").size(), 8);
  EXPECT_EQ(StoredValue(install_, "010001", "MODIFY_TIME").value_or("").size(), 6);
  EXPECT_EQ(form_->statusText(), QStringLiteral("存檔完畢！"));
  EXPECT_EQ(form_->IsDirty(), 0);
  EXPECT_EQ(Find<QLineEdit>(*form_, "txtNAME_CHI")->text(), QStringLiteral("O'Neil 王"));
}

TEST_F(MaintenanceWindow, SavesANewEmployeeUnderTheNextNumber) {
  startWindow();
  // The button is found by its position in the toolbar, so an action inserted before it would make
  // this click something else.
  QTest::mouseClick(Find<QToolBar>(*form_, "Toolbar1")
                        ->widgetForAction(Find<QToolBar>(*form_, "Toolbar1")->actions().at(2)),
                    Qt::LeftButton);  // "Clear": New
  EXPECT_EQ(form_->statusText(), QStringLiteral("新增完請按[存檔]鈕"));
  EXPECT_TRUE(Find<QLineEdit>(*form_, "txtEMP_NO")->text().isEmpty());
  EXPECT_TRUE(Find<QLineEdit>(*form_, "txtOFF_DATE")->text().isEmpty());
  EXPECT_TRUE(Find<QLabel>(*form_, "labSTATUS_CODE")->text().isEmpty());
  EXPECT_EQ(Find<QComboBox>(*form_, "cboJOB_TITLE")->currentIndex(), -1);
  EXPECT_EQ(gridCurrentRow(), -1);  // a new record has no row
  // A new record counts as changed from the start, before anything has been typed.
  EXPECT_EQ(form_->IsDirty(), 1);

  typeInto(Find<QLineEdit>(*form_, "txtNAME_CHI"), QStringLiteral("新同事"));
  typeInto(Find<QLineEdit>(*form_, "txtID_NO"), QStringLiteral("G123456789"));
  Find<QLineEdit>(*form_, "txtBIRTH_DATE")->setText(QStringLiteral("65/08/09"));
  ASSERT_TRUE(form_->mnuSave_Click());
  // The highest number in branch 01 is 010005, which the list does not show. The next number
  // therefore comes from all employees of the branch and not from the visible rows.
  EXPECT_EQ(Find<QLineEdit>(*form_, "txtEMP_NO")->text(), QStringLiteral("0006"));
  EXPECT_EQ(StoredValue(install_, "010006", "NAME_CHI"), QStringLiteral("新同事"));
  EXPECT_EQ(StoredValue(install_, "010006", "STATUS_CODE"), QStringLiteral("1"));
  EXPECT_EQ(StoredValue(install_, "010006", "BIRTH_DATE"), QStringLiteral("19760809"));
  EXPECT_EQ(StoredValue(install_, "010006", "ARRI_DATE"), QString());
  EXPECT_EQ(StoredValue(install_, "010006", "ENTRY_ID"), QStringLiteral("A001"));
  // Reloaded, and the new employee is the current row.
  ASSERT_EQ(gridRows(), 3);
  EXPECT_EQ(gridCurrentRow(), 2);
  EXPECT_EQ(cell(3, 2), QStringLiteral("010006"));
  EXPECT_EQ(form_->statusText(), QStringLiteral("存檔完畢！"));
}

// Each refused save shows exactly one box, returns false, and leaves the typed text and the
// changed mark alone so the user can correct the entry.
TEST_F(MaintenanceWindow, SaveChecksComeFirst) {
  startWindow();
  // The last identity number has a trailing blank and belongs to 020001. It is refused only if the
  // blank is trimmed before the lookup and the lookup covers all branches.
  const struct {
    QString name, id, message;
  } cases[] = {
      {QStringLiteral("  "), QStringLiteral("X1"), QStringLiteral("姓名(中文) 不可空白")},
      {QStringLiteral("甲"), QStringLiteral(" "), QStringLiteral("身份證/居留證 不可空白")},
      // The identity number of an employee of another branch.
      {QStringLiteral("甲"), QStringLiteral("F123456789 "),
       QStringLiteral("此身份證已存在，請檢查！")},
  };
  for (const auto& c : cases) {
    // The log keeps growing otherwise, and the count of one box below would include those of
    // earlier cases.
    messages_.clear();
    Find<QLineEdit>(*form_, "txtNAME_CHI")->setText(c.name);
    Find<QLineEdit>(*form_, "txtID_NO")->setText(c.id);
    EXPECT_FALSE(form_->mnuSave_Click());
    ASSERT_EQ(messages_.shown().size(), 1u);
    expectLast(c.message, QStringLiteral("注意"), MessageIcon::Information);
    EXPECT_EQ(Find<QLineEdit>(*form_, "txtNAME_CHI")->text(), c.name);
    EXPECT_EQ(form_->IsDirty(), 1);
  }
  EXPECT_EQ(StoredValue(install_, "010001", "NAME_CHI"), QStringLiteral("王大明"));
}

TEST_F(MaintenanceWindow, SavedRowPastTwentyIsScrolledIntoView) {
  // Adds 010006 to 010030. After 010001 and 010002 these begin at row 3, so from there row r holds
  // number r + 3 and row 25 holds 010028.
  for (int i = 6; i <= 30; ++i) {
    AddEmployee(install_, "01", QStringLiteral("01%1").arg(i, 4, 10, QLatin1Char('0')),
                QStringLiteral("員工%1").arg(i), "1", {{"ID_NO", QStringLiteral("Z%1").arg(i)}});
  }
  startWindow();
  // The grid must be too short for its 27 rows, or there would be nothing to scroll.
  grid()->resize(grid()->width(), 200);  // fewer rows than the list
  clickRow(25);
  ASSERT_EQ(cell(25, 2), QStringLiteral("010028"));
  Find<QLineEdit>(*form_, "txtNAME_CHI")->setText(QStringLiteral("第二十五列"));
  ASSERT_TRUE(form_->mnuSave_Click());
  EXPECT_EQ(gridCurrentRow(), 24);
  // rowAt(0) is the index of the row at the top of the viewport. Index 14 is row 15, ten above the
  // saved row 25.
  EXPECT_EQ(grid()->rowAt(0), 14);  // row 15 at the top
}

TEST_F(MaintenanceWindow, DeleteKeepsItsGuards) {
  // Places one obstacle per table. A record in HXT02 blocks by employee number alone, whatever its
  // branch, while one in HXT03 blocks only within the employee's own branch.
  install_.sql(
      QStringLiteral("INSERT INTO HXT01 (BRANCH, EMP_NO) VALUES ('01', '010001');"
                     "INSERT INTO HXT02 (BRANCH, EMP_NO) VALUES ('02', '010002');"
                     "INSERT INTO HXT03 (BRANCH, EMP_NO) VALUES ('01', '010003');"
                     "INSERT INTO HXT03 (BRANCH, EMP_NO) VALUES ('02', '010004');"));
  QFile::remove(install_.dbPath() + "-journal");
  startWindow();
  // On duty is already ticked, so ticking this as well removes the filter, and row n holds
  // employee 01000n.
  QTest::mouseClick(Find<QCheckBox>(*form_, "chkOFF_DUTY"), Qt::LeftButton);  // list all
  const struct {
    int row;
    const char* message;
    const char* title;
  } guards[] = {
      {1, "此員工已有請假資料，不可以修改或刪除!!", "檢查"},
      {2, "此員工已有異動資料，不可以修改或刪除!!", "檢查"},  // recorded under another branch
      {3, "此員工已有薪資資料，不可以修改或刪除!!", "檢查"},
  };
  for (const auto& g : guards) {
    clickRow(g.row);
    messages_.clear();
    form_->mnuDelete_Click();
    // Exactly one box means that the refusal comes before the question whether to delete, which is
    // never asked.
    ASSERT_EQ(messages_.shown().size(), 1u) << g.row;
    expectLast(QString::fromUtf8(g.message), QString::fromUtf8(g.title), MessageIcon::None);
  }
  // 010004 has salary records only under another branch: it may go, after the question.
  clickRow(4);
  ASSERT_EQ(Find<QLineEdit>(*form_, "txtEMP_NO")->text(), QStringLiteral("0004"));
  messages_.clear();
  messages_.answerNext(MessageAnswer::No);
  form_->mnuDelete_Click();
  expectLast(QStringLiteral("是否確定要刪除資料??"), QStringLiteral("刪除資料"),
             MessageIcon::Question);
  EXPECT_EQ(gridRows(), 5);
  EXPECT_EQ(Find<QLineEdit>(*form_, "txtEMP_NO")->text(), QStringLiteral("0004"));

  messages_.answerNext(MessageAnswer::Yes);
  form_->mnuDelete_Click();
  // An absent row gives no value at all, which is different from a row whose column is empty.
  EXPECT_FALSE(StoredValue(install_, "010004", "EMP_NO").has_value());
  EXPECT_EQ(gridRows(), 4);
  EXPECT_EQ(Find<QLineEdit>(*form_, "txtEMP_NO")->text(),
            QStringLiteral("0001"));  // first listed shown

  // Nothing shown: nothing to delete.
  form_->mnuClear_Click();
  messages_.clear();
  // After Clear the form holds no employee number, so deletion stops with a notice before any
  // question.
  form_->mnuDelete_Click();
  expectLast(QStringLiteral("請先選擇要刪除之員工"), QStringLiteral("注意"), MessageIcon::None);
}

// Closing with unsaved edits asks once. Answering No drops the edits but still closes the window,
// releases the connection and reports one normal exit.
TEST_F(MaintenanceWindow, EndClosesTheConnectionAndEndsTheRun) {
  startWindow();
  Find<QLineEdit>(*form_, "txtNAME_CHI")->setText(QStringLiteral("改過"));
  messages_.answerNext(MessageAnswer::No);
  form_->close();
  EXPECT_EQ(questions(), 1);
  EXPECT_EQ(ended_, std::vector<int>{kExitNormal});
  EXPECT_EQ(session_.gateway.DbConnection(), nullptr);
  // The stored value can still be read although the session's connection is gone, so StoredValue()
  // does not depend on it.
  EXPECT_EQ(StoredValue(install_, "010001", "NAME_CHI"), QStringLiteral("王大明"));
}

// Sizes are compared in twips, the unit of the design, with tolerances in whole pixels: 15 twips
// is one pixel at 96 DPI and 30 is two.
TEST_F(MaintenanceWindow, ControlsFollowTheWindowSize) {
  startWindow();
  const QSizeF design = WindowTwipsSize(form_.get());
  EXPECT_NEAR(design.width(), 11880, 15);
  EXPECT_NEAR(design.height(), 8310, 15);
  // The toolbars stand by their rule; nothing else moved at the design size.
  const QRectF bar1 = TwipsGeometry(Find<QToolBar>(*form_, "Toolbar1"));
  const QRectF bar2 = TwipsGeometry(Find<QToolBar>(*form_, "Toolbar2"));
  // The two rules together leave 90 twips free to the right of the second bar: 100 kept back from
  // the widths, less the gap of 10 between the bars.
  EXPECT_DOUBLE_EQ(bar1.width(), design.width() - bar2.width() - 100);
  EXPECT_DOUBLE_EQ(bar2.left(), bar1.width() + 10);
  const QRectF list = TwipsGeometry(grid());
  // An exact comparison is possible because all four numbers are multiples of 15: 4, 84, 220 and
  // 416 pixels at 96 DPI.
  EXPECT_EQ(list, QRectF(60, 1260, 3300, 6240));
  const double nameColumn = ColumnTwips(grid(), 0);

  form_->resize(form_->width() * 3 / 2, form_->height() * 3 / 2);
  QApplication::processEvents();
  const QRectF wide = TwipsGeometry(grid());
  EXPECT_NEAR(wide.width(), 3300 * 1.5, 30);
  EXPECT_NEAR(wide.top(), 1260 * 1.5, 30);
  EXPECT_NEAR(ColumnTwips(grid(), 0), nameColumn * 1.5, 30);
  EXPECT_EQ(ColumnTwips(grid(), 2), 0);
  // Scaled like the grid it would be 330 * 1.5 = 495 twips high; only its position and width may
  // follow the window.
  EXPECT_EQ(TwipsGeometry(Find<QComboBox>(*form_, "cboJOB_TITLE")).height(),
            330);  // a list keeps its height

  form_->resize(form_->width() * 2 / 3, form_->height() * 2 / 3);
  QApplication::processEvents();
  // Growing and shrinking back must end within one twip of the design, so the rounding of one
  // resize may not carry over into the next.
  EXPECT_NEAR(TwipsGeometry(grid()).width(), 3300, 1);
  EXPECT_NEAR(TwipsGeometry(grid()).left(), 60, 1);
}

// With nothing changed no question comes up, and the run ends with the same single exit code as
// closing the window.
TEST_F(MaintenanceWindow, HomeWithNoChangesEndsAtOnce) {
  startWindow();
  form_->mnuHome_Click();
  EXPECT_TRUE(messages_.shown().empty());
  EXPECT_EQ(ended_, std::vector<int>{kExitNormal});
}

}  // namespace
}  // namespace hx::test
