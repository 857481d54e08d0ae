/*
 * Checks the layout scaling that stretches a window's controls with its size, in twips kept as
 * fractions and in the whole pixels derived from them. A test builds a sample window, records its
 * size with RecordLayout, changes the size and calls ScaleLayout, which multiplies by the ratio of
 * the new size to the last scaled one. Snapshots taken before and after show what moved and what
 * stayed. The recorded state holds that reference size, a minimum below which nothing is scaled,
 * and a flag for a first scaling that also allows for the screen's resolution. The order matters:
 * without a recorded state, scaling does nothing.
 */
#include "layout/form_layout.h"

#include "layout/twips.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QTableWidget>
#include <QToolBar>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace hx {
namespace {

// At 15 twips per pixel the design size is 800 x 600 pixels and the wide one 1120 x 780, so both
// are whole pixels and the ratios 1.4 and 1.3 come out exactly.
constexpr double kDesignWidth = 12000;
constexpr double kDesignHeight = 9000;
// A "maximised" size: x = 1.4, y = 1.3.
constexpr double kWideWidth = 16800;
constexpr double kWideHeight = 11700;

// A window laid out like the program's windows: plain controls, a grid, two page frames
// (one parked), toolbars, a status bar and controls that are never scaled.
struct Form {
  // Owns the window, and through Qt's parent links each control in it. The raw pointers below are
  // valid only while this window lives.
  std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
  QLineEdit* txtName = nullptr;
  QComboBox* cboKind = nullptr;
  QTableWidget* grdList = nullptr;
  QFrame* Frame1 = nullptr;  // parked page
  QLineEdit* txtInner = nullptr;
  QToolBar* Toolbar1 = nullptr;
  QToolBar* Toolbar2 = nullptr;
  QStatusBar* stbStatus = nullptr;

  Form() {
    QWidget* w = window.get();
    SetWindowTwipsSize(w, kDesignWidth, kDesignHeight);
    place(new QLabel(QStringLiteral("Name"), w), "labName", {120, 780, 1200, 300});
    txtName = place(new QLineEdit(w), "txtName", {1380, 750, 2415, 330});
    cboKind = place(new QComboBox(w), "cboKind", {4000, 750, 1800, 330});
    cboKind->addItems({QStringLiteral("A"), QStringLiteral("B")});
    grdList = place(new QTableWidget(5, 4, w), "grdList", {60, 1200, 5000, 6000});
    // The zero widths stand for hidden columns, which have to stay at zero whatever the ratio.
    const double columns[] = {1500, 0, 2250, 0};
    for (int c = 0; c < 4; ++c) SetColumnTwips(grdList, c, columns[c]);

    // A parked page lies far to the left, out of sight. Its left is measured from -75000, so this
    // one is 30 twips from its parking place.
    Frame1 = place(new QFrame(w), "Frame1", {-74970, 1200, 6500, 6000});
    Frame1->setFrameShape(QFrame::StyledPanel);
    txtInner = place(new QLineEdit(Frame1), "txtInner", {120, 240, 3000, 330});
    auto* frame2 = place(new QFrame(w), "Frame2", {5200, 1200, 6500, 6000});
    frame2->setFrameShape(QFrame::Box);
    place(new QLabel(frame2), "labInner", {300, 600, 1500, 300});

    Toolbar1 = place(new QToolBar(w), "Toolbar1", {0, 0, 8900, 660});
    Toolbar1->addAction(QStringLiteral("Save"));
    Toolbar2 = place(new QToolBar(w), "Toolbar2", {9000, 0, 2700, 660});
    Toolbar2->addAction(QStringLiteral("End"));
    stbStatus = place(new QStatusBar(w), "stbStatus", {0, 8600, 12000, 400});

    // Never scaled: by kind and by name.
    place(new QStatusBar(w), "StatusBar2", {0, 8200, 6000, 400});
    auto* line = place(new QFrame(w), "Line1", {60, 7300, 11800, 30});
    line->setFrameShape(QFrame::HLine);
    auto* vline = place(new QFrame(w), "Line2", {5100, 1200, 30, 6000});
    vline->setFrameShape(QFrame::VLine);
    place(new QMenuBar(w), "mnuMain", {0, 0, 3000, 300});
    // This label and the next can only be exempt by name, since `labName` is a QLabel too and does
    // scale. The second shares its name with the real status bar, so a search by that name has two
    // results.
    place(new QLabel(w), "ImageList3", {100, 100, 480, 480});
    place(new QLabel(w), "stbStatus", {100, 8000, 3000, 300});
  }

  template <typename W>
  W* place(W* widget, const char* name, const QRectF& twips) {
    widget->setObjectName(QString::fromLatin1(name));
    // Setting the geometry in twips is also what marks a control as placed: HasTwipsGeometry is
    // how the tests tell these controls from the parts Qt creates inside them.
    EXPECT_TRUE(SetTwipsGeometry(widget, twips)) << name;
    return widget;
  }

  QWidget* control(const char* name) const {
    return window->findChild<QWidget*>(QString::fromLatin1(name));
  }

  void resizeTwips(double width, double height) const {
    SetWindowTwipsSize(window.get(), width, height);
  }
};

// Twips and pixels of every placed control, and the grid's columns.
struct Snapshot {
  // Keyed by widget address, so two snapshots can be compared only if they come from the same Form
  // while it is alive.
  QMap<QWidget*, QRectF> twips;
  QMap<QWidget*, QRect> pixels;
  QList<double> columnTwips;
  QList<int> columnPixels;

  explicit Snapshot(const Form& f) {
    for (QWidget* w : f.window->findChildren<QWidget*>()) {
      // The search descends into the controls and also finds Qt's own parts, such as a table's
      // headers and viewport. These have no twips and are left out.
      if (!HasTwipsGeometry(w)) continue;
      twips[w] = TwipsGeometry(w);
      pixels[w] = w->geometry();
    }
    for (int c = 0; c < f.grdList->columnCount(); ++c) {
      columnTwips.append(ColumnTwips(f.grdList, c));
      columnPixels.append(f.grdList->columnWidth(c));
    }
  }

  void drop(QWidget* w) {
    twips.remove(w);
    pixels.remove(w);
  }
};

// Checks the stored twips and the pixels on screen together. Left, top, width and height are each
// rounded on their own: a left of 1932 twips is 128.8 pixels and gives 129, a width of 3381 is
// 225.4 and gives 225.
void ExpectTwips(const QWidget* w, const QRectF& expected) {
  SCOPED_TRACE(w->objectName().toStdString());
  const QRectF got = TwipsGeometry(w);
  EXPECT_NEAR(got.left(), expected.left(), 1e-9);
  EXPECT_NEAR(got.top(), expected.top(), 1e-9);
  EXPECT_NEAR(got.width(), expected.width(), 1e-9);
  EXPECT_NEAR(got.height(), expected.height(), 1e-9);
  const double tx = TwipsPerPixelX(w);
  const double ty = TwipsPerPixelY(w);
  EXPECT_EQ(w->geometry(), QRect(qRound(expected.left() / tx), qRound(expected.top() / ty),
                                 qRound(expected.width() / tx), qRound(expected.height() / ty)));
}

// The tolerance is for twips, where repeated multiplication leaves tiny floating-point
// differences. Pixels and column widths must match exactly even then, because a shift of one pixel
// is the drift these tests look for.
void ExpectSame(const Snapshot& before, const Snapshot& after, double tolerance = 0) {
  // Stops here if the sets of controls differ, since looking up a missing key in a const QMap
  // would quietly give an empty rectangle.
  ASSERT_EQ(before.twips.keys(), after.twips.keys());
  for (QWidget* w : before.twips.keys()) {
    SCOPED_TRACE(w->objectName().toStdString());
    const QRectF a = before.twips[w];
    const QRectF b = after.twips[w];
    EXPECT_NEAR(a.left(), b.left(), tolerance);
    EXPECT_NEAR(a.top(), b.top(), tolerance);
    EXPECT_NEAR(a.width(), b.width(), tolerance);
    EXPECT_NEAR(a.height(), b.height(), tolerance);
    EXPECT_EQ(before.pixels[w], after.pixels[w]);
  }
  for (int c = 0; c < before.columnTwips.size(); ++c) {
    EXPECT_NEAR(before.columnTwips[c], after.columnTwips[c], tolerance) << "column " << c;
  }
  EXPECT_EQ(before.columnPixels, after.columnPixels);
}

const char* const kNeverScaled[] = {"stbStatus", "StatusBar2", "Line1",
                                    "Line2",     "mnuMain",    "ImageList3"};

class FormLayoutTest : public ::testing::Test {
 protected:
  // Fixes the resolution so that the expected pixels do not depend on the machine's screen.
  // TearDown lifts it again, also for the test that sets a value of its own.
  void SetUp() override { SetTwipsPerPixelOverride(QPointF(15, 15)); }
  void TearDown() override { SetTwipsPerPixelOverride(std::nullopt); }
};

TEST_F(FormLayoutTest, RecordTakesWindowSizeInWholeTwips) {
  Form f;
  EXPECT_FALSE(GetLayoutState(f.window.get()).has_value());
  RecordLayout(f.window.get(), false);
  const auto s = GetLayoutState(f.window.get());
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->ReferenceWidth, 12000);
  EXPECT_EQ(s->ReferenceHeight, 9000);
  EXPECT_EQ(s->MinimumWidth, 12000);
  EXPECT_EQ(s->MinimumHeight, 9000);
  EXPECT_TRUE(s->FirstScalePending);
  EXPECT_FALSE(s->ScaleToolbars);
}

TEST_F(FormLayoutTest, FirstScalingAtDesignSizeOnlyPlacesToolbars) {
  Form f;
  RecordLayout(f.window.get(), false);
  Snapshot before(f);
  ScaleLayout(f.window.get());

  // Toolbar2 keeps its width and goes to the right; Toolbar1 fills what is left. 12000 - 2700 -
  // 100 gives a width of 9200, and Toolbar2 starts 10 twips after it, at 9210 instead of its
  // design left of 9000.
  ExpectTwips(f.Toolbar1, {0, 0, 12000 - 2700 - 100, 660});
  ExpectTwips(f.Toolbar2, {9200 + 10, 0, 2700, 660});
  Snapshot after(f);
  // Both bars leave both snapshots, so the remaining controls can be compared with no tolerance:
  // at design size the ratios are 1.
  for (QWidget* bar : {static_cast<QWidget*>(f.Toolbar1), static_cast<QWidget*>(f.Toolbar2)}) {
    before.drop(bar);
    after.drop(bar);
  }
  ExpectSame(before, after);

  const auto s = GetLayoutState(f.window.get());
  EXPECT_FALSE(s->FirstScalePending);
  EXPECT_EQ(s->ReferenceWidth, 12000);
  EXPECT_EQ(s->ReferenceHeight, 9000);
}

TEST_F(FormLayoutTest, EnlargingScalesEveryControlByTheRatios) {
  Form f;
  RecordLayout(f.window.get(), false);
  ScaleLayout(f.window.get());
  const Snapshot design(f);
  // Collected before the window grows, so the check at the end can show that scaling gave none of
  // them a twips geometry.
  QList<QWidget*> internals;  // the toolkit's own parts of the controls
  for (QWidget* w : f.window->findChildren<QWidget*>()) {
    if (!HasTwipsGeometry(w)) internals.append(w);
  }
  // Without this, an empty list would let that final check pass without testing anything.
  ASSERT_FALSE(internals.isEmpty());

  f.resizeTwips(kWideWidth, kWideHeight);
  ScaleLayout(f.window.get());

  ExpectTwips(f.control("labName"), {168, 1014, 1680, 390});
  ExpectTwips(f.txtName, {1932, 975, 3381, 429});
  ExpectTwips(f.cboKind, {5600, 975, 2520, 330});  // height kept
  ExpectTwips(f.grdList, {84, 1560, 7000, 7800});
  // The distance from the parking place is scaled, not the left itself: 30 * 1.4 = 42, so the page
  // moves from -74970 to -74958 and remains out of sight.
  ExpectTwips(f.Frame1, {(30 * 1.4) - 75000, 1560, 9100, 7800});  // parked, scaled in place
  ExpectTwips(f.txtInner, {168, 312, 4200, 429});
  ExpectTwips(f.control("Frame2"), {7280, 1560, 9100, 7800});
  ExpectTwips(f.control("labInner"), {420, 780, 2100, 390});
  ExpectTwips(f.Toolbar1, {0, 0, 16800 - 2700 - 100, 660});
  ExpectTwips(f.Toolbar2, {14000 + 10, 0, 2700, 660});
  for (const char* name : kNeverScaled) {
    QWidget* w = f.window->findChild<QWidget*>(QString::fromLatin1(name));
    ExpectTwips(w, design.twips[w]);
  }
  // A lookup by name returns just one widget, so the two that share this name are fetched together
  // and both checked.
  const QList<QWidget*> labels = f.window->findChildren<QWidget*>(QStringLiteral("stbStatus"));
  ASSERT_EQ(labels.size(), 2);
  for (QWidget* w : labels) ExpectTwips(w, design.twips[w]);

  // 1500 * 1.4 = 2100 twips, or 140 pixels; 2250 * 1.4 = 3150, or 210 pixels.
  EXPECT_NEAR(ColumnTwips(f.grdList, 0), 2100, 1e-9);
  EXPECT_EQ(ColumnTwips(f.grdList, 1), 0);
  EXPECT_NEAR(ColumnTwips(f.grdList, 2), 3150, 1e-9);
  EXPECT_EQ(ColumnTwips(f.grdList, 3), 0);
  EXPECT_EQ(f.grdList->columnWidth(0), 140);
  EXPECT_EQ(f.grdList->columnWidth(1), 0);
  EXPECT_EQ(f.grdList->columnWidth(2), 210);
  EXPECT_EQ(f.grdList->columnWidth(3), 0);

  for (QWidget* w : internals) EXPECT_FALSE(HasTwipsGeometry(w)) << w->metaObject()->className();
  const auto s = GetLayoutState(f.window.get());
  // The reference follows the window to the size just scaled for, while the minimum stays at the
  // recorded size.
  EXPECT_EQ(s->ReferenceWidth, 16800);
  EXPECT_EQ(s->ReferenceHeight, 11700);
  EXPECT_EQ(s->MinimumWidth, 12000);
}

TEST_F(FormLayoutTest, MaximiseRestoreAndDraggingDoNotDrift) {
  Form f;
  RecordLayout(f.window.get(), false);
  ScaleLayout(f.window.get());
  const Snapshot design(f);

  // 1283 x 777 pixels gives the ratios 1.60375 and 1.295, which leave most positions between
  // pixels. If the scaling worked from rounded pixels, the error would grow with each cycle below.
  f.resizeTwips(1283 * 15, 777 * 15);
  ScaleLayout(f.window.get());
  const Snapshot wide(f);
  for (int cycle = 0; cycle < 50; ++cycle) {
    f.resizeTwips(kDesignWidth, kDesignHeight);
    ScaleLayout(f.window.get());
    f.resizeTwips(1283 * 15, 777 * 15);
    ScaleLayout(f.window.get());
  }
  ExpectSame(wide, Snapshot(f), 1e-6);

  // Dragging the corner pixel by pixel out and back: one scaling per step.
  const QSize start = f.window->size();
  for (int step = 1; step <= 120; ++step) {
    // The integer division adds a pixel of height on every second step, so the drag ends at 1403 x
    // 837 pixels and many steps change the width alone.
    f.window->resize(start + QSize(step, step / 2));
    ScaleLayout(f.window.get());
  }
  // Where one jump to the final size would have put it.
  const QRectF from = wide.twips[f.txtName];
  const double x = (1283.0 + 120) / 1283;
  const double y = (777.0 + 60) / 777;
  // The 120 small ratios multiply up to the single one, 1403 / 1283 across and 837 / 777 down, so
  // the path taken to a size does not show in the result.
  ExpectTwips(f.txtName, {from.left() * x, from.top() * y, from.width() * x, from.height() * y});
  EXPECT_NEAR(ColumnTwips(f.grdList, 2), wide.columnTwips[2] * x, 1e-6);
  EXPECT_EQ(f.grdList->columnWidth(2), qRound(wide.columnTwips[2] * x / 15));
  for (int step = 119; step >= 0; --step) {
    f.window->resize(start + QSize(step, step / 2));
    ScaleLayout(f.window.get());
  }
  ExpectSame(wide, Snapshot(f), 1e-6);

  // The design size equals the minimum, and scaling still applies there; it stops only below it.
  f.resizeTwips(kDesignWidth, kDesignHeight);
  ScaleLayout(f.window.get());
  ExpectSame(design, Snapshot(f), 1e-6);
}

TEST_F(FormLayoutTest, BelowDesignSizeNothingMovesAndTheReferenceStays) {
  // One side below the minimum is enough to stop scaling in both directions. The second size is a
  // single pixel, 15 twips, short in height.
  const QSizeF small[] = {{11000, 9000}, {12000, 8985}, {9000, 6000}};
  for (const QSizeF& size : small) {
    SCOPED_TRACE(size.width());
    Form f;
    RecordLayout(f.window.get(), false);
    ScaleLayout(f.window.get());
    // Moves the reference away from the minimum, by 1.25 in width. Otherwise the last step could
    // not tell which of the two the ratio is taken from.
    f.resizeTwips(15000, 9000);
    ScaleLayout(f.window.get());
    const Snapshot scaled(f);

    f.resizeTwips(size.width(), size.height());
    ScaleLayout(f.window.get());
    ExpectSame(scaled, Snapshot(f));
    EXPECT_EQ(GetLayoutState(f.window.get())->ReferenceWidth, 15000);

    // Measured from the last scaled size, 15000 x 9000.
    f.resizeTwips(16500, 9900);
    ScaleLayout(f.window.get());
    // 16500 / 15000 and 9900 / 9000 are both 1.1, applied on top of the earlier 1.25 in width: the
    // left becomes 1380 * 1.25 * 1.1 = 1897.5. The skipped small size leaves no trace.
    ExpectTwips(f.txtName, {1380 * 1.25 * 1.1, 750 * 1.1, 2415 * 1.25 * 1.1, 330 * 1.1});
  }
}

TEST_F(FormLayoutTest, ParkedLeftScalesAroundItsPlace) {
  struct Case {
    double left;
    double expected;  // at x = 1.4
  };
  // A left below -20000 counts as parked and is scaled by its distance from -75000; -20000 itself
  // is an ordinary position and becomes -20000 * 1.4 = -28000. A control exactly at -75000 has
  // distance zero and does not move.
  const Case cases[] = {
      {-74970, 30 * 1.4 - 75000},
      {-75000, -75000},
      {-20001, 54999 * 1.4 - 75000},
      {-20000, -28000},  // not parked
      {-300, -420},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.left);
    QWidget window;
    SetWindowTwipsSize(&window, kDesignWidth, kDesignHeight);
    auto* edit = new QLineEdit(&window);
    SetTwipsGeometry(edit, c.left, 600, 1200, 300);
    RecordLayout(&window, false);
    ScaleLayout(&window);
    SetWindowTwipsSize(&window, kWideWidth, kWideHeight);
    ScaleLayout(&window);
    EXPECT_NEAR(TwipsGeometry(edit).left(), c.expected, 1e-9);
    EXPECT_EQ(edit->x(), qRound(c.expected / 15));
  }
}

TEST_F(FormLayoutTest, FirstScalingOnAnotherResolutionShrinksWithoutResize) {
  // Has to come before the Form, whose pixel size is worked out from it: 12000 / 12 = 1000 and
  // 9000 / 10 = 900.
  SetTwipsPerPixelOverride(QPointF(12, 10));
  Form f;
  EXPECT_EQ(f.window->size(), QSize(1000, 900));
  RecordLayout(f.window.get(), false);
  const Snapshot design(f);
  // The window has kept its recorded size, so the size ratio is 1 and what shrinks the controls is
  // the first scaling's factor, the screen's twips per pixel over 15. In the other tests that
  // factor is 15 / 15 and does not show.
  ScaleLayout(f.window.get());

  // x = 12 / 15 = 0.8, y = 10 / 15.
  const double y = 10.0 / 15;
  ExpectTwips(f.txtName, {1380 * 0.8, 750 * y, 2415 * 0.8, 330 * y});
  ExpectTwips(f.cboKind, {4000 * 0.8, 750 * y, 1800 * 0.8, 330});
  ExpectTwips(f.Frame1, {30 * 0.8 - 75000, 1200 * y, 6500 * 0.8, 6000 * y});
  ExpectTwips(f.txtInner, {120 * 0.8, 240 * y, 3000 * 0.8, 330 * y});
  // The toolbars escape the factor, because they are placed from the window's width and keep their
  // height.
  ExpectTwips(f.Toolbar1, {0, 0, 12000 - 2700 - 100, 660});
  ExpectTwips(f.Toolbar2, {9210, 0, 2700, 660});
  ExpectTwips(f.stbStatus, design.twips[f.stbStatus]);
  EXPECT_NEAR(ColumnTwips(f.grdList, 2), 1800, 1e-9);
  EXPECT_EQ(ColumnTwips(f.grdList, 3), 0);

  // The factor applies once only.
  const Snapshot first(f);
  ScaleLayout(f.window.get());
  ExpectSame(first, Snapshot(f));
}

TEST_F(FormLayoutTest, ToolbarsScaleLikeOtherControlsWhenAsked) {
  Form f;
  RecordLayout(f.window.get(), true);
  ScaleLayout(f.window.get());
  // With the flag set, the bars are not rearranged: Toolbar1 keeps its 8900 instead of taking the
  // 9200 of the default arrangement. From then on they follow the ratios, height included, while
  // the status bar stays exempt.
  ExpectTwips(f.Toolbar1, {0, 0, 8900, 660});
  ExpectTwips(f.Toolbar2, {9000, 0, 2700, 660});

  f.resizeTwips(kWideWidth, kWideHeight);
  ScaleLayout(f.window.get());
  ExpectTwips(f.Toolbar1, {0, 0, 8900 * 1.4, 660 * 1.3});
  ExpectTwips(f.Toolbar2, {9000 * 1.4, 0, 2700 * 1.4, 660 * 1.3});
  ExpectTwips(f.stbStatus, {0, 8600, 12000, 400});
}

TEST_F(FormLayoutTest, WindowWithoutStateIsNeverScaled) {
  Form f;
  const Snapshot design(f);
  ScaleLayout(f.window.get());
  f.resizeTwips(kWideWidth, kWideHeight);
  ScaleLayout(f.window.get());
  ExpectSame(design, Snapshot(f));
  EXPECT_FALSE(GetLayoutState(f.window.get()).has_value());
}

TEST_F(FormLayoutTest, MinimizedWindowIsIgnored) {
  Form f;
  RecordLayout(f.window.get(), false);
  const Snapshot design(f);
  f.window->setWindowState(Qt::WindowMinimized);
  f.resizeTwips(kWideWidth, kWideHeight);
  ScaleLayout(f.window.get());
  ExpectSame(design, Snapshot(f));
  // The skipped call uses up nothing: the first scaling is still due and the reference is still
  // the design size.
  EXPECT_TRUE(GetLayoutState(f.window.get())->FirstScalePending);
  EXPECT_EQ(GetLayoutState(f.window.get())->ReferenceWidth, 12000);

  f.window->setWindowState(Qt::WindowNoState);
  // The window has not been resized since, so this one call makes up for the skipped one and
  // applies the full ratio of 1.4 by 1.3.
  ScaleLayout(f.window.get());
  ExpectTwips(f.txtName, {1932, 975, 3381, 429});
  EXPECT_FALSE(GetLayoutState(f.window.get())->FirstScalePending);
}

TEST_F(FormLayoutTest, RecordingAgainReplacesTheState) {
  Form f;
  RecordLayout(f.window.get(), false);
  ScaleLayout(f.window.get());
  f.resizeTwips(kWideWidth, kWideHeight);
  ScaleLayout(f.window.get());

  // Takes the current size as both reference and minimum, makes a first scaling due again and
  // replaces the toolbar choice. The controls themselves keep their places.
  RecordLayout(f.window.get(), true);
  const auto s = GetLayoutState(f.window.get());
  EXPECT_EQ(s->ReferenceWidth, 16800);
  EXPECT_EQ(s->ReferenceHeight, 11700);
  EXPECT_EQ(s->MinimumWidth, 16800);
  EXPECT_EQ(s->MinimumHeight, 11700);
  EXPECT_TRUE(s->FirstScalePending);
  EXPECT_TRUE(s->ScaleToolbars);

  // The old design size is now below the minimum.
  const Snapshot wide(f);
  f.resizeTwips(kDesignWidth, kDesignHeight);
  ScaleLayout(f.window.get());
  ExpectSame(wide, Snapshot(f));

  f.resizeTwips(16800 * 1.1, 11700);
  ScaleLayout(f.window.get());
  // Toolbar1 is now scaled from where the earlier arrangement left it, 16800 - 2700 - 100 = 14000,
  // and not from its design width. The height ratio is 1, so 660 stays.
  ExpectTwips(f.Toolbar1, {0, 0, 14000 * 1.1, 660});
  ExpectTwips(f.txtName, {1932 * 1.1, 975, 3381 * 1.1, 429});
}

TEST_F(FormLayoutTest, NestedWindowKeepsItsOwnControlsAndState) {
  Form f;
  // A dialog is a window of its own but also a child of the form, so a search for the form's
  // children reaches its controls too. Scaling the form must leave them alone.
  auto* dialog = new QDialog(f.window.get());
  SetWindowTwipsSize(dialog, 6000, 4500);
  auto* inDialog = new QLineEdit(dialog);
  SetTwipsGeometry(inDialog, 300, 300, 3000, 330);
  RecordLayout(f.window.get(), false);
  RecordLayout(dialog, true);
  ScaleLayout(f.window.get());
  ScaleLayout(dialog);

  f.resizeTwips(kWideWidth, kWideHeight);
  ScaleLayout(f.window.get());
  ExpectTwips(inDialog, {300, 300, 3000, 330});
  EXPECT_TRUE(GetLayoutState(dialog)->ScaleToolbars);
  EXPECT_EQ(GetLayoutState(dialog)->ReferenceWidth, 6000);

  SetWindowTwipsSize(dialog, 9000, 4500);
  ScaleLayout(dialog);
  // 9000 / 6000 = 1.5 in width and 1 in height, taken from the dialog's own reference: 300 becomes
  // 450 and 3000 becomes 4500. The form's controls do not react.
  ExpectTwips(inDialog, {450, 300, 4500, 330});
  ExpectTwips(f.txtName, {1932, 975, 3381, 429});

  // Deleting a dialog that has a state of its own must not disturb later scaling of the form.
  delete dialog;
  f.resizeTwips(kDesignWidth, kDesignHeight);
  ScaleLayout(f.window.get());
  ExpectTwips(f.txtName, {1380, 750, 2415, 330});
}

TEST_F(FormLayoutTest, ResizeEventsOfAShownWindowScaleIt) {
  Form f;
  InstallLayoutScaling(f.window.get());
  InstallLayoutScaling(f.window.get());  // a second call adds nothing
  RecordLayout(f.window.get(), false);
  f.window->show();
  // Lets the events raised by showing the window arrive. From here on the test never calls
  // ScaleLayout itself, so each change must come from the installed handler.
  QApplication::processEvents();
  EXPECT_FALSE(GetLayoutState(f.window.get())->FirstScalePending);
  ExpectTwips(f.Toolbar1, {0, 0, 9200, 660});

  f.resizeTwips(kWideWidth, kWideHeight);
  QApplication::processEvents();
  ExpectTwips(f.txtName, {1932, 975, 3381, 429});
  f.resizeTwips(kDesignWidth, kDesignHeight);
  QApplication::processEvents();
  ExpectTwips(f.txtName, {1380, 750, 2415, 330});
}

TEST_F(FormLayoutTest, CenterFormPlacesWindowInTheMiddleOfTheScreen) {
  QWidget window;
  window.resize(400, 300);
  ASSERT_TRUE(CenterForm(&window));
  const QRect screen = window.screen()->geometry();
  // Centred on the full screen geometry, not on the area left free by panels, and offset by the
  // screen's origin, which need not be zero with several monitors. On an 800 x 600 screen the
  // window would be 200 and 150 pixels from that origin.
  EXPECT_EQ(window.pos(), QPoint(screen.x() + (screen.width() - 400) / 2,
                                 screen.y() + (screen.height() - 300) / 2));
}

}  // namespace
}  // namespace hx
