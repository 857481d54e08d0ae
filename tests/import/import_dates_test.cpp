#include "import/import_dates.h"
#include "common/dates.h"

#include <gtest/gtest.h>

#include <vector>

namespace hx::import {
namespace {

SheetCell Text(const char* t) { return SheetCell{QString::fromUtf8(t), std::nullopt}; }

FoundDateForm Found(std::initializer_list<const char*> texts) {
  std::vector<SheetCell> cells;
  for (const char* t : texts) cells.push_back(Text(t));
  std::vector<const SheetCell*> ptrs;
  for (const SheetCell& c : cells) ptrs.push_back(&c);
  return DetectDateForm(ptrs);
}

TEST(ImportDates, TableOfForms) {
  struct Case {
    const char* text;
    DateForm form;
    FoundDateForm column;  // the column's detected form (for Detect)
    const char* stored;    // nullptr: refused
  };
  const auto R = FoundDateForm::Roc;
  const auto G = FoundDateForm::Gregorian;
  const auto M = FoundDateForm::Mixed;
  const auto D = DateForm::Detect;
  const Case cases[] = {
      // ROC, 1- to 3-digit years, with and without separators
      {"65/8/9", D, R, "19760809"},
      {"65/08/09", D, R, "19760809"},
      {"065.08.09", D, R, "19760809"},
      {"65-8-9", D, R, "19760809"},
      {"65年8月9日", D, R, "19760809"},
      {"650809", D, R, "19760809"},
      {"0650809", D, R, "19760809"},
      {" 650809 ", D, R, "19760809"},
      {"1000101", D, R, "20110101"},
      {"100/1/1", D, R, "20110101"},
      {"113/02/29", D, R, "20240229"},
      {"5/1/2", D, R, "19160102"},
      {"50102", D, R, "19160102"},
      {"000101", D, R, "19110101"},
      {"999/12/31", D, R, "29101231"},
      // Gregorian
      {"1976/08/09", D, G, "19760809"},
      {"1976-8-9", D, G, "19760809"},
      {"19760809", D, G, "19760809"},
      {"2024.02.29", D, G, "20240229"},
      // no such day, or outside ROC years 0 to 999
      {"65/02/30", D, R, nullptr},
      {"650230", D, R, nullptr},
      {"651301", D, R, nullptr},
      {"650800", D, R, nullptr},
      {"1900/01/01", D, G, nullptr},
      {"2023/02/29", D, G, nullptr},
      // not dates
      {"65080", D, R, nullptr},  // 6/50/80
      {"6508091", D, R, nullptr},
      {"197608090", D, G, nullptr},
      {"65/08", D, R, nullptr},
      {"65/08/09/01", D, R, nullptr},
      {"abc", D, R, nullptr},
      {"65/8/9x", D, R, nullptr},
      // year last: day/month or month/day?
      {"09/08/1976", D, G, nullptr},
      {"8/9/1976", D, G, nullptr},
      // a mixed column cannot place a one- or two-digit year
      {"65/08/09", D, M, nullptr},
      {"650809", D, M, nullptr},
      {"5/1/2", D, M, nullptr},
      {"065/08/09", D, M, "19760809"},
      {"1000101", D, M, "20110101"},
      {"19760809", D, M, "19760809"},
      // seven digits starting 19 or 20: ROC year 190+ or a Gregorian date missing a digit
      {"2010101", D, R, nullptr},
      {"1991011", D, M, nullptr},
      {"2010101", DateForm::Roc, R, "21120101"},
      // a named form holds every text to it
      {"650809", DateForm::Roc, G, "19760809"},
      {"19760809", DateForm::Roc, G, nullptr},
      {"1976/08/09", DateForm::Roc, G, nullptr},
      {"19760809", DateForm::Gregorian, R, "19760809"},
      {"65/08/09", DateForm::Gregorian, R, nullptr},
      {"760809", DateForm::Gregorian, R, nullptr},  // no two-digit Gregorian year
      // empty is no date, and no error
      {"", D, R, ""},
      {"  ", DateForm::Gregorian, R, ""},
  };
  for (const Case& c : cases) {
    const DateRead d = ReadDate(Text(c.text), c.form, c.column);
    if (c.stored) {
      EXPECT_TRUE(d.ok()) << c.text << ": " << d.error.toStdString();
      EXPECT_EQ(d.stored, QString::fromLatin1(c.stored)) << c.text;
      // What the import reads the window's own date check accepts.
      if (!d.stored.isEmpty()) {
        EXPECT_TRUE(CheckRocDate(ToRocDate(d.stored))) << c.text;
      }
    } else {
      EXPECT_FALSE(d.ok()) << c.text << " read as " << d.stored.toStdString();
      EXPECT_TRUE(d.stored.isEmpty()) << c.text;
    }
  }
}

TEST(ImportDates, ReasonsNameTheProblem) {
  EXPECT_EQ(ReadDate(Text("09/08/1976"), DateForm::Detect, FoundDateForm::Gregorian).error,
            QStringLiteral("年寫在最後，分不出是 日/月 或 月/日；請寫成 年/月/日"));
  EXPECT_TRUE(ReadDate(Text("65/08/09"), DateForm::Detect, FoundDateForm::Mixed)
                  .error.startsWith(QStringLiteral("可讀成民國 65 年")));
  EXPECT_EQ(ReadDate(Text("1900/01/01"), DateForm::Detect, FoundDateForm::Gregorian).error,
            QStringLiteral("日期早於民國元年"));
}

TEST(ImportDates, DateCellsAreDatesInAnyColumn) {
  const SheetCell cell{QStringLiteral("1976/08/09"), QDate(1976, 8, 9)};
  for (const DateForm form : {DateForm::Detect, DateForm::Roc, DateForm::Gregorian}) {
    EXPECT_EQ(ReadDate(cell, form, FoundDateForm::Roc).stored, "19760809");
  }
  EXPECT_FALSE(
      ReadDate(SheetCell{QString(), QDate(1905, 1, 1)}, DateForm::Detect, FoundDateForm::None)
          .ok());
}

TEST(ImportDates, ColumnFormDetected) {
  EXPECT_EQ(Found({"65/08/09", "1000101", ""}), FoundDateForm::Roc);
  EXPECT_EQ(Found({"1976/08/09", "20110101"}), FoundDateForm::Gregorian);
  EXPECT_EQ(Found({"65/08/09", "20110101"}), FoundDateForm::Mixed);
  // Texts that are no date at all do not sway the column.
  EXPECT_EQ(Found({"abc", "650809"}), FoundDateForm::Roc);
  EXPECT_EQ(Found({"", "x"}), FoundDateForm::None);
  EXPECT_EQ(FoundDateFormName(FoundDateForm::Mixed), QStringLiteral("民國與西元"));
}

}  // namespace
}  // namespace hx::import
