/*
 * Checks a result set from both ends: cells go in one after another through a builder or a row at
 * a time, and come back through a forward cursor or by row and column. A cell is either a text or
 * a null, and the tests keep an empty text distinct from both. Faults in building surface as
 * DatabaseError with state HY000 and faults in reading as ResultSetMisuse; StateOf turns either
 * into a string, so one comparison covers them.
 */
#include "data/result_set.h"
#include "data/database_error.h"
#include "data/error_text.h"

#include <gtest/gtest.h>

#include <functional>

#include <string>
#include <vector>

#include <ostream>

// GoogleTest finds this by argument-dependent lookup, so it has to stay in QString's own global
// namespace rather than in hx.
inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}

namespace hx {
namespace {

using Cell = ResultSet::Cell;

// Every cell, read the way screens read them: forward through the current row.
std::vector<std::vector<Cell>> ReadForward(ResultSet& rs) {
  // Reading uses up the cursor: rs is left at its end, and a second call on it would return no
  // rows.
  std::vector<std::vector<Cell>> rows;
  for (; !rs.eof(); rs.moveNext()) {
    std::vector<Cell> row;
    for (int k = 0; k < rs.columnCount(); ++k) {
      row.push_back(rs.value(k));
      EXPECT_EQ(rs.isNull(k), !row.back().has_value());
    }
    rows.push_back(row);
  }
  return rows;
}

QString StateOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const DatabaseError& e) {
    return e.sqlState();
  } catch (const ResultSetMisuse&) {
    return QStringLiteral("misuse");
  }
  return QStringLiteral("none");
}

TEST(ResultSet, BuilderKeepsNullsEmptyTextsAndPiecesApart) {
  // Rows close by count alone: six cells over three columns make two rows, and the fourth cell,
  // 王小明, opens row 1.
  ResultSet::Builder b({QStringLiteral("A"), QStringLiteral("名稱"), QStringLiteral("C")});
  b.addText("x");
  b.addNull();
  b.addText("");
  b.beginText();  // a text written in pieces, multi-byte characters split across them
  b.appendText("王小");
  // Two of the three UTF-8 bytes of 明; the last one comes in the next piece, so a piece cannot be
  // checked or converted by itself.
  b.appendText("\xe6\x98");
  b.appendText("\x8e");
  b.endText();
  b.beginText();  // no piece at all: an empty text, not a null
  b.endText();
  b.addNull();
  ResultSet rs = b.finish();
  EXPECT_EQ(rs.recordCount(), 2);
  EXPECT_EQ(rs.columnNames(), QStringList({"A", "名稱", "C"}));
  EXPECT_EQ(ReadForward(rs), (std::vector<std::vector<Cell>>{
                                 {Cell("x"), std::nullopt, Cell("")},
                                 {Cell("王小明"), Cell(""), std::nullopt},
                             }));
  EXPECT_EQ(rs.utf8(1, 0), std::optional<std::string_view>("王小明"));
  EXPECT_EQ(rs.utf8(0, 2), std::optional<std::string_view>(""));
  EXPECT_FALSE(rs.utf8(0, 1).has_value());
}

// Offsets stay right however large the buffer grows, and across a copy.
TEST(ResultSet, ManyRowsOfEveryLengthReadBackWhole) {
  ResultSet::Builder b({QStringLiteral("N"), QStringLiteral("V")});
  std::vector<std::string> values;
  for (int r = 0; r < 20000; ++r) {
    // Lengths run from 0 to 299, so row 300 stores an empty text. Null rows get an entry here too,
    // which keeps the index in step with the row number.
    values.push_back(std::string(static_cast<size_t>(r % 300), static_cast<char>('a' + r % 26)));
    b.addText(std::to_string(r));
    if (r % 7 == 0) {
      b.addNull();
    } else {
      b.addText(values.back());
    }
  }
  const ResultSet original = b.finish();
  const ResultSet rs = original;  // a copy owns its cells
  ASSERT_EQ(rs.recordCount(), 20000);
  for (int r = 0; r < rs.recordCount(); ++r) {
    ASSERT_EQ(rs.cell(r, 0), QString::number(r));
    if (r % 7 == 0) {
      ASSERT_FALSE(rs.cell(r, 1).has_value()) << r;
    } else {
      ASSERT_EQ(rs.utf8(r, 1), std::optional<std::string_view>(values[static_cast<size_t>(r)]));
    }
  }
}

TEST(ResultSet, MisshapenBuildsAndReadsOutsideTheRowsAreErrors) {
  EXPECT_EQ(StateOf([] {
              ResultSet::Builder b({QStringLiteral("A"), QStringLiteral("B")});
              b.addText("1");
              b.addText("2");
              b.addText("3");  // half a row
              b.finish();
            }),
            QStringLiteral("HY000"));
  EXPECT_EQ(StateOf([] { ResultSet::Builder({}).addText("x"); }), QStringLiteral("HY000"));
  EXPECT_EQ(StateOf([] { ResultSet::Builder({}).addNull(); }), QStringLiteral("HY000"));
  EXPECT_EQ(StateOf([] {
              ResultSet rs({QStringLiteral("A")});
              rs.appendRow({Cell("1"), Cell("2")});
            }),
            QStringLiteral("HY000"));
  EXPECT_EQ(ResultSet::Builder({}).finish().recordCount(), 0);

  ResultSet rs({QStringLiteral("A")});
  rs.appendRow({Cell("1")});
  // With one row and one column only (0, 0) exists; each pair breaks a single bound.
  const struct { int row, column; } outside[] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
  for (const auto& o : outside) {
    EXPECT_EQ(StateOf([&] { rs.cell(o.row, o.column); }), QStringLiteral("misuse"));
    EXPECT_EQ(StateOf([&] { rs.utf8(o.row, o.column); }), QStringLiteral("misuse"));
  }
  rs.moveNext();
  rs.moveNext();  // stays past the end
  EXPECT_TRUE(rs.eof());
  EXPECT_EQ(StateOf([&] { rs.value(0); }), QStringLiteral("misuse"));
  EXPECT_EQ(StateOf([&] { rs.isNull(0); }), QStringLiteral("misuse"));
}

}  // namespace
}  // namespace hx
