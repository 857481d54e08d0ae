/*
 * Checks the conversion between twips (1440 to the inch) and pixels on real Qt widgets, table
 * columns and windows. Tests that expect exact pixels first set a twips-per-pixel override, so the
 * results do not depend on the screen. Widgets and columns follow one rule: twips that were set
 * are read back exactly while the pixels still match them, and pixels times the scale are read
 * once something else has changed the pixels.
 */
#include "layout/twips.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QTableWidget>
#include <QWidget>

#include <gtest/gtest.h>

#include <limits>

namespace hx {
namespace {

class TwipsTest : public ::testing::Test {
 protected:
  // The override applies to the whole process, so one left set would change the scale for the next
  // test. This also runs when an ASSERT ends a test early.
  void TearDown() override { SetTwipsPerPixelOverride(std::nullopt); }
};

TEST_F(TwipsTest, ScreenTwipsPerPixelFollowsLogicalDpiUnlessOverridden) {
  QWidget window;
  EXPECT_DOUBLE_EQ(TwipsPerPixelX(&window), 1440.0 / window.logicalDpiX());
  EXPECT_DOUBLE_EQ(TwipsPerPixelY(&window), 1440.0 / window.logicalDpiY());
  EXPECT_DOUBLE_EQ(TwipsPerPixelX(nullptr), 1440.0 / window.logicalDpiX());

  SetTwipsPerPixelOverride(QPointF(12, 10));
  EXPECT_DOUBLE_EQ(TwipsPerPixelX(&window), 12);
  EXPECT_DOUBLE_EQ(TwipsPerPixelY(&window), 10);
  SetTwipsPerPixelOverride(QPointF(0, 10));  // not a screen: ignored
  EXPECT_DOUBLE_EQ(TwipsPerPixelX(&window), 12);

  SetTwipsPerPixelOverride(std::nullopt);
  EXPECT_FALSE(TwipsPerPixelOverride().has_value());
  EXPECT_DOUBLE_EQ(TwipsPerPixelX(&window), 1440.0 / window.logicalDpiX());
}

TEST_F(TwipsTest, GeometryKeepsExactTwipsAndRoundsPixels) {
  QWidget window;
  auto* edit = new QLineEdit(&window);
  EXPECT_FALSE(HasTwipsGeometry(edit));

  SetTwipsPerPixelOverride(QPointF(15, 15));
  ASSERT_TRUE(SetTwipsGeometry(edit, 100.5, -74970, 1000, 337));
  EXPECT_TRUE(HasTwipsGeometry(edit));
  EXPECT_EQ(TwipsGeometry(edit), QRectF(100.5, -74970, 1000, 337));
  // Each value is divided by 15 and rounded by itself: 100.5 gives 6.7, so 7; -74970 gives -4998;
  // 1000 gives 66.67, so 67; 337 gives 22.47, so 22.
  EXPECT_EQ(edit->geometry(), QRect(7, -4998, 67, 22));

  SetTwipsPerPixelOverride(QPointF(12, 10));
  ASSERT_TRUE(SetTwipsGeometry(edit, 100.5, 205, 1000, 337));
  // 205 / 10 is 20.5 and becomes 21, which also fixes how a half is rounded.
  EXPECT_EQ(edit->geometry(), QRect(8, 21, 83, 34));
  EXPECT_EQ(TwipsGeometry(edit), QRectF(100.5, 205, 1000, 337));
}

TEST_F(TwipsTest, PixelsChangedElsewhereWinOverStoredTwips) {
  SetTwipsPerPixelOverride(QPointF(15, 15));
  QWidget window;
  auto* edit = new QLineEdit(&window);
  ASSERT_TRUE(SetTwipsGeometry(edit, 100.5, 200.5, 1000.5, 337));
  edit->move(50, edit->y());  // only the left changes
  // The left now reads 50 * 15 = 750. The top still stands at pixel 13, which 200.5 rounds to, so
  // its exact twips survive.
  EXPECT_EQ(TwipsGeometry(edit), QRectF(750, 200.5, 1000.5, 337));

  // A widget never placed in twips reads from its pixels.
  auto* other = new QLineEdit(&window);
  other->setGeometry(10, 20, 30, 40);
  EXPECT_EQ(TwipsGeometry(other), QRectF(150, 300, 450, 600));
}

TEST_F(TwipsTest, RefusedGeometryLeavesWidgetAsItWas) {
  SetTwipsPerPixelOverride(QPointF(15, 15));
  QWidget window;
  auto* edit = new QLineEdit(&window);
  ASSERT_TRUE(SetTwipsGeometry(edit, 150, 300, 450, 600));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Negative sizes, values that are not finite, and 1e12 twips, which at 15 per pixel exceed what
  // an int can hold.
  const QRectF refused[] = {{0, 0, -1, 100},    {0, 0, 100, -15},  {nan, 0, 100, 100},
                            {0, inf, 100, 100}, {0, 0, 1e12, 100}, {-1e12, 0, 100, 100}};
  for (const QRectF& r : refused) {
    EXPECT_FALSE(SetTwipsGeometry(edit, r)) << r.x() << " " << r.width();
    EXPECT_FALSE(AcceptsTwipsGeometry(edit, r));
  }
  EXPECT_EQ(TwipsGeometry(edit), QRectF(150, 300, 450, 600));
  EXPECT_EQ(edit->geometry(), QRect(10, 20, 30, 40));
  EXPECT_TRUE(SetTwipsGeometry(edit, 0, 0, 0, 0));
}

TEST_F(TwipsTest, ColumnWidthsInTwips) {
  SetTwipsPerPixelOverride(QPointF(15, 15));
  QTableWidget grid(3, 4);
  ASSERT_TRUE(SetColumnTwips(&grid, 1, 1234.5));
  // The 82 pixels alone would read as 1230, so 1234.5 has to come from the stored value.
  EXPECT_DOUBLE_EQ(ColumnTwips(&grid, 1), 1234.5);
  EXPECT_EQ(grid.columnWidth(1), 82);

  ASSERT_TRUE(SetColumnTwips(&grid, 2, 0));
  EXPECT_EQ(grid.columnWidth(2), 0);
  EXPECT_DOUBLE_EQ(ColumnTwips(&grid, 2), 0);

  EXPECT_FALSE(SetColumnTwips(&grid, 4, 100));
  EXPECT_FALSE(SetColumnTwips(&grid, -1, 100));
  EXPECT_FALSE(SetColumnTwips(&grid, 0, -1));
  EXPECT_DOUBLE_EQ(ColumnTwips(&grid, 4), 0);

  // Never set here, or dragged by the user: read from the pixels.
  grid.setColumnWidth(0, 40);
  EXPECT_DOUBLE_EQ(ColumnTwips(&grid, 0), 600);
  grid.setColumnWidth(1, 90);
  EXPECT_DOUBLE_EQ(ColumnTwips(&grid, 1), 1350);

  // A hidden column keeps its twips for when it is shown again.
  ASSERT_TRUE(SetColumnTwips(&grid, 3, 1000.5));
  grid.setColumnHidden(3, true);
  // Qt reports a hidden column as 0 pixels wide; that must not count as a changed width.
  EXPECT_DOUBLE_EQ(ColumnTwips(&grid, 3), 1000.5);
}

TEST_F(TwipsTest, WindowSizeInTwips) {
  SetTwipsPerPixelOverride(QPointF(12, 10));
  QWidget window;
  SetWindowTwipsSize(&window, 12000, 9000);
  // Unequal scales would show swapped axes: 12000 / 12 = 1000 and 9000 / 10 = 900.
  EXPECT_EQ(window.size(), QSize(1000, 900));
  EXPECT_EQ(WindowTwipsSize(&window), QSizeF(12000, 9000));
  SetWindowTwipsSize(&window, -1, 9000);
  EXPECT_EQ(window.size(), QSize(1000, 900));
}

}  // namespace
}  // namespace hx
