/*
 * Checks the grid model that shows a query result by a format string and a list of column sources:
 * trimming, nulls, converted cells, marks, row numbers and the blank row of an empty result. Most
 * tests use one five-column model and feed it small results. The last one builds a large result
 * behind a real view and compares its fitted column widths with those of a small one.
 */
#include "ui/result_grid.h"
#include "data/database_error.h"
#include "ui/form_parts.h"

#include <QTableView>
#include <QWidget>

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace hx {
namespace {

using Kind = GridColumnSource::Kind;

// The result has three fields, so each row given here needs three cells; std::nullopt stands for
// NULL.
ResultSet Rows(const std::vector<std::vector<ResultSet::Cell>>& rows) {
  ResultSet rs(QStringList{"A", "B", "C"});
  for (const auto& r : rows) rs.appendRow(r);
  return rs;
}

// Appends to `out` and changes ASCII letters only: 'a' is 97, less 32 gives 65, 'A'. The final '!'
// shows that the converter ran even for an empty cell.
void Upper(std::string_view cell, std::string& out) {
  for (const char c : cell) out += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  out += '!';
}

// The format has five parts, one for each source in the same order. Field 1 is shown twice, plain
// and through Upper, and field 2 (C) not at all, so rows need two fields at least.
ResultGridModel Model() {
  return ResultGridModel(ParseGridFormat(QStringLiteral("^No|<Mark|<A   |>B|<C")),
                         {{Kind::RowNumber},
                          {Kind::Mark},
                          {Kind::Result, 0},
                          {Kind::Result, 1},
                          {Kind::Result, 1, Upper}});
}

TEST(ResultGridModel, ShowsTheResultTrimmedWithNullAsEmpty) {
  ResultGridModel m = Model();
  m.setResult(Rows({{QStringLiteral("  王 大明  "), std::nullopt, QStringLiteral("x")},
                    {QString(), QStringLiteral(" ab "), std::nullopt}}));
  ASSERT_EQ(m.rowCount(), 2);
  ASSERT_EQ(m.columnCount(), 5);
  // In the first row B is NULL: the plain column is empty and Upper makes "!" of it. In the
  // second, " ab " becomes "AB!", so the text is trimmed before it is converted.
  const QStringList row1 = {"1", "", "王 大明", "", "!"};
  const QStringList row2 = {"2", "", "", "ab", "AB!"};
  for (int c = 0; c < 5; ++c) {
    EXPECT_EQ(m.text(0, c), row1[c]) << c;
    EXPECT_EQ(m.index(1, c).data().toString(), row2[c]) << c;
  }
  EXPECT_EQ(m.text(2, 0), QString());  // outside the rows
  EXPECT_EQ(m.headerData(2, Qt::Horizontal).toString(), "A");
  // The mask drops the vertical part, so only the effect of '>' is compared; the same is done for
  // '^' below.
  EXPECT_EQ(m.headerData(3, Qt::Horizontal, Qt::TextAlignmentRole).value<Qt::Alignment>() &
                Qt::AlignHorizontal_Mask,
            Qt::AlignRight);
  EXPECT_EQ(
      m.index(0, 0).data(Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignHorizontal_Mask,
      Qt::AlignHCenter);
}

TEST(ResultGridModel, AnEmptyResultShowsOneBlankRowThatCanBeMarked) {
  ResultGridModel m = Model();
  m.setResult(Rows({}));
  ASSERT_EQ(m.rowCount(), 1);
  // Even the row number is left out, as the row stands for no record.
  for (int c = 0; c < 5; ++c) EXPECT_EQ(m.text(0, c), QString()) << c;
  m.setAllMarks(true);
  EXPECT_EQ(m.text(0, 1), "v");

  m.setResult(Rows({{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")},
                    {QStringLiteral("d"), QStringLiteral("e"), QStringLiteral("f")}}));
  EXPECT_EQ(m.text(0, 1), QString());  // new rows start unmarked
  // Created after setResult(), so it counts only the signal of the single mark.
  QSignalSpy changed(&m, &QAbstractItemModel::dataChanged);
  m.setMark(1, true);
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(m.text(0, 1), QString());
  EXPECT_EQ(m.text(1, 1), "v");
  m.clear();
  EXPECT_EQ(m.rowCount(), 1);
  EXPECT_EQ(m.text(0, 2), QString());
}

TEST(ResultGridModel, RowsWithoutAShownFieldAreRefusedAndTheGridStays) {
  ResultGridModel m = Model();
  m.setResult(Rows({{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}}));
  ResultSet narrow(QStringList{"A"});
  narrow.appendRow({QStringLiteral("z")});
  // The model shows field 1, which this result lacks. The old row checked next shows that the
  // refusal comes before anything is replaced.
  EXPECT_THROW(m.setResult(std::move(narrow)), DatabaseError);
  EXPECT_EQ(m.text(0, 2), "a");
  ResultSet none(QStringList{"A"});
  m.setResult(std::move(none));  // no rows: nothing is read
  EXPECT_EQ(m.rowCount(), 1);
}

// A large result is made and fitted a few columns at a time: every row still counts, the
// last as the first.
TEST(ResultGridModel, ALargeResultIsShownAndFittedWhole) {
  QWidget host;
  QTableView* view = MakeFormatGrid(&host, QStringLiteral("^No|<Mark|<A   |>B|<C"),
                                    {{Kind::RowNumber},
                                     {Kind::Mark},
                                     {Kind::Result, 0},
                                     {Kind::Result, 1},
                                     {Kind::Result, 1, Upper}});
  // The cast relies on MakeFormatGrid giving the view a ResultGridModel.
  auto* m = static_cast<ResultGridModel*>(view->model());
  // Loads `rows` short rows with one long one at index `wideRow`, fits the columns and returns
  // their widths.
  const auto widths = [&](int rows, int wideRow) {
    ResultSet::Builder b(QStringList{"A", "B", "C"});
    for (int r = 0; r < rows; ++r) {
      // The builder takes cells one after another, so each pass must add exactly three, in the
      // order A, B, C.
      b.addText(r == wideRow ? "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWW" : "a");
      b.addText(r == wideRow ? "mmmmmmmmmmmmmmmmmmmmmmmm" : "b");
      b.addNull();
    }
    m->setResult(b.finish());
    FitColumnsToCells(view, *m);
    std::vector<int> w;
    for (int c = 0; c < m->columnCount(); ++c) w.push_back(view->columnWidth(c));
    return w;
  };
  constexpr int kRows = 120000;
  const std::vector<int> small = widths(3, 2);
  // The long texts are in the very last row, so a fit that looked only at the first rows would
  // come out narrower than the small grid.
  const std::vector<int> large = widths(kRows, kRows - 1);
  // Row numbers start at 1: index 119999 shows 120000.
  EXPECT_EQ(m->text(kRows - 1, 0), QString::number(kRows));
  EXPECT_EQ(m->text(kRows - 1, 4), "MMMMMMMMMMMMMMMMMMMMMMMM!");
  EXPECT_EQ(m->text(kRows - 2, 4), "B!");
  EXPECT_EQ(m->text(0, 4), "B!");
  // The same widest texts, wherever they are; the row numbers' column is wider.
  for (int c = 2; c < 5; ++c)
    EXPECT_EQ(large[static_cast<size_t>(c)], small[static_cast<size_t>(c)]) << c;
  // Here "120000" has to fit, against "3" in the small grid.
  EXPECT_GT(large[0], small[0]);
}

}  // namespace
}  // namespace hx
