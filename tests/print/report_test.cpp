/*
 * Follows the printed reports from the database to the finished PDF. The fixture fills a temporary
 * install and opens a gateway on it; its helpers read rows and captions for branch 01 into a
 * Report, which WritePdf turns into a file that the tests take apart again as text, word boxes and
 * images. Some tests stop at the rows or at the SQL text, others check layout at the limits of
 * field length, photo size and disk space. Rows are read when a helper is called, so changes to
 * the tables must come before that call.
 */
#include "data/gateway.h"
#include "pdf_text.h"
#include "print/report_data.h"
#include "print/report_render.h"
#include "print_fixture.h"
#include "support/employee_fixture.h"
#include "support/write_faults.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>

namespace hx::test {
namespace {

using namespace hx::print;

class Reports : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadPrintFixture(install_);
    gateway_.OpenDirect(install_.connectionString());
  }
  void TearDown() override { gateway_.ReleaseResult(); }

  Report roster(StatusFilter f) {
    Report r;
    r.kind = Report::Kind::Roster;
    // The helpers read branch 01, so employees of branch 02 in the fixture serve to show that
    // other branches stay out.
    r.branch = BranchCaption(gateway_, "01");
    r.filter = FilterCaption(f);
    // A fixed date keeps the page the same whatever day the tests run.
    r.printedOn = "114/12/22";
    r.roster = ReadRoster(gateway_, "01", f);
    return r;
  }
  Report cards(StatusFilter f, std::optional<QString> one = std::nullopt) {
    // Starts from the roster report to reuse its branch, filter caption and date. The roster rows
    // stay filled in; the kind decides what is printed.
    Report r = roster(f);
    r.kind = Report::Kind::Cards;
    r.cards = ReadCards(gateway_, "01", f, one);
    return r;
  }
  QString pdf(const QString& name) { return install_.root() + "/" + name; }
  static QString value(const EmployeeCard& c, const QString& label) {
    // The first field with the label wins. A missing label gives a marker text rather than an
    // empty string, because an empty value is a legitimate result: the leaving date of someone
    // still employed, for example.
    for (const CardField& f : c.fields)
      if (f.label == label) return f.value;
    return QStringLiteral("<no field>");
  }

  TempInstall install_;
  Gateway gateway_;
};

// Every word of `pdf` inside the printable area of its pages (margins of `marginMm`), the
// footer "第 n 頁 / 共 m 頁" the lowest line and every other word above it, no word over
// another. Returns the pages' words.
std::vector<PdfWordPage> ExpectLaidOutInside(const QString& pdf, double marginMm) {
  // Works from word boxes in points, with y growing downwards, so the largest top belongs to the
  // lowest line.
  const std::vector<PdfWordPage> pages = PdfWords(pdf);
  // Millimetres to points at 72 to the inch: 12 mm is 12 * 72 / 25.4 = 34.02 points.
  const double margin = marginMm * 72 / 25.4;
  constexpr double kSlack = 0.5;  // points
  for (std::size_t p = 0; p < pages.size(); ++p) {
    const auto& words = pages[p].words;
    // Without words there is no footer to look for, so a blank page is reported here and the
    // checks below are skipped for it.
    if (words.empty()) {
      ADD_FAILURE() << "page " << p + 1 << " is blank";
      continue;
    }
    // The footer is recognised by position, not by its text: its line is the one with the largest
    // top. This has to be known before the words can be sorted into footer and body.
    double footTop = 0;
    for (const PdfWord& w : words) footTop = std::max(footTop, w.box.top());
    QString foot;
    double bodyBottom = 0;
    for (const PdfWord& w : words) {
      // Words whose top lies within one point of the lowest top count as footer, which allows for
      // small differences between boxes on one line. They are joined in the order they were read;
      // the rest push the body's lower edge down.
      if (w.box.top() > footTop - 1) {
        foot += w.text;
      } else {
        bodyBottom = std::max(bodyBottom, w.box.bottom());
      }
      // On an A4 page 595 points wide with a 12 mm margin, words may reach from about 34 to 561
      // points across, give or take the slack.
      const QRectF area(margin, margin, pages[p].size.width() - 2 * margin,
                        pages[p].size.height() - 2 * margin);
      EXPECT_TRUE(area.adjusted(-kSlack, -kSlack, kSlack, kSlack).contains(w.box))
          << "page " << p + 1 << " '" << qPrintable(w.text) << "' outside the printable area";
    }
    // Blanks between the footer's parts are not compared, since the words are joined without them.
    // The page count comes from the file itself, so a wrong total on any page fails.
    EXPECT_EQ(Squeezed(foot).toStdString(),
              QStringLiteral("第%1頁/共%2頁").arg(p + 1).arg(pages.size()).toStdString());
    EXPECT_LE(bodyBottom, footTop + kSlack) << "page " << p + 1 << " runs under its footer";
    for (std::size_t i = 0; i < words.size(); ++i) {
      // Both boxes of a pair are shrunk by half a point on each side, so neighbours that touch, or
      // overlap by less than a point, are not taken for text printed over text.
      const QRectF a = words[i].box.adjusted(kSlack, kSlack, -kSlack, -kSlack);
      for (std::size_t j = i + 1; j < words.size(); ++j) {
        EXPECT_FALSE(a.intersects(words[j].box.adjusted(kSlack, kSlack, -kSlack, -kSlack)))
            << "page " << p + 1 << ": '" << qPrintable(words[i].text) << "' over '"
            << qPrintable(words[j].text) << "'";
      }
    }
  }
  return pages;
}

TEST_F(Reports, StatusBoxesFilterAsInTheMaintenanceWindow) {
  // With neither box ticked the filter is the same as with both: no status is excluded, and the
  // caption says so too.
  const struct {
    bool on, off;
    QStringList numbers;
    const char* caption;
  } cases[] = {{true, false, {"0001", "0004"}, "在籍"},
               {false, true, {"0002", "0003"}, "未在籍"},
               {true, true, {"0001", "0002", "0003", "0004"}, "全部"},
               {false, false, {"0001", "0002", "0003", "0004"}, "全部"}};
  for (const auto& c : cases) {
    QStringList numbers;
    for (const RosterRow& r : ReadRoster(gateway_, "01", {c.on, c.off})) numbers << r.empNo;
    EXPECT_EQ(numbers, c.numbers) << c.on << c.off;
    EXPECT_EQ(FilterCaption({c.on, c.off}), QString::fromUtf8(c.caption));
  }
}

TEST_F(Reports, RosterRowsCarryDescriptionsRocDatesAndATelephone) {
  const auto rows = ReadRoster(gateway_, "01", {true, true});
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].storedEmpNo, QStringLiteral("010001"));
  EXPECT_EQ(rows[0].jobTitle, QStringLiteral("經理"));
  // ROC years count from 1912 as year 1, so 104/07/01 is 1 July 2015.
  EXPECT_EQ(rows[0].arrival, QStringLiteral("104/07/01"));
  EXPECT_EQ(rows[0].status, QStringLiteral("在籍"));
  EXPECT_EQ(rows[0].tel, QStringLiteral("02-2345-6789"));
  EXPECT_EQ(rows[1].status, QStringLiteral("留職停薪"));
  EXPECT_EQ(rows[1].tel, QStringLiteral("0912-000-111"));  // no office number
  EXPECT_EQ(rows[2].status, QStringLiteral("未在籍"));
  // The roster leaves the title empty for an unknown code, while the card shows the code itself.
  EXPECT_EQ(rows[2].jobTitle, QString());  // code 99 is in no table
  EXPECT_EQ(BranchCaption(gateway_, "01"), QStringLiteral("01 台北總公司"));
  // A branch without a description is captioned by its code alone.
  EXPECT_EQ(BranchCaption(gateway_, "09"), QStringLiteral("09"));
}

TEST_F(Reports, CardHoldsEveryFieldWithDescriptionsAndRocDates) {
  const auto all = ReadCards(gateway_, "01", {true, true});
  ASSERT_EQ(all.size(), 4u);
  const EmployeeCard& c = all[0];
  EXPECT_EQ(c.empNo, QStringLiteral("0001"));
  EXPECT_EQ(c.name, QStringLiteral("王大明"));
  // A sample of the labels, chosen to cover plain values, codes turned into descriptions, dates,
  // addresses led by their postal code, and a field that is present but empty.
  const std::pair<const char*, const char*> expected[] = {
      {"員工編號", "0001"},
      {"員工狀態", "在籍"},
      {"姓名(英文)", "David Wang"},
      {"出生日期", "69/02/15"},
      {"性別", "男"},
      {"婚姻", "已婚"},
      {"血型", "AB型"},
      {"職稱", "經理"},
      {"正/兼職", "正職"},
      {"籍貫/國籍", "中華民國"},
      {"最高學歷", "碩士"},
      {"合約迄日", "114/12/31"},
      {"離職日期", ""},
      {"戶籍地址", "100 臺北市中正區重慶南路一段122號"},
      {"通訊地址", "220 新北市板橋區中山路一段161號"},
      {"學經歷/專長", "可出差"},
      {"緊急聯絡人電話(家)", "02-2222-3333"}};
  for (const auto& [label, v] : expected)
    EXPECT_EQ(value(c, QString::fromUtf8(label)), QString::fromUtf8(v)) << label;
  // A code missing from its table shows as itself.
  EXPECT_EQ(value(all[2], QStringLiteral("職稱")), QStringLiteral("99"));

  const auto one = ReadCards(gateway_, "01", {true, false}, QStringLiteral("010003"));
  ASSERT_EQ(one.size(), 1u);  // one employee is printed whatever the status boxes say
  EXPECT_EQ(one[0].name, QStringLiteral("張志強"));
  // Naming an employee lifts the status filter but not the branch: 020001 belongs to branch 02, so
  // nothing comes back for 01.
  EXPECT_TRUE(ReadCards(gateway_, "01", {true, true}, QStringLiteral("020001")).empty());
}

TEST_F(Reports, RosterPdfListsEveryEmployeeWithTheirFields) {
  const Report r = roster({true, true});
  ASSERT_TRUE(WritePdf(pdf("roster.pdf"), Paper::A4, r));
  const QStringList pages = PdfPages(pdf("roster.pdf"));
  ASSERT_EQ(pages.size(), 1);
  EXPECT_TRUE(pages[0].contains(QStringLiteral("員工名冊")));
  EXPECT_TRUE(pages[0].contains(QStringLiteral("01 台北總公司")));
  EXPECT_TRUE(Squeezed(pages[0]).contains(QStringLiteral("共4人")));
  EXPECT_FALSE(pages[0].contains(QStringLiteral("陳小春")));  // branch 02
  for (const RosterRow& row : r.roster) {
    // The fields of one employee stand on one line, in the columns' order.
    QStringList parts;
    // An empty field leaves no text in the PDF and would break the pattern, so it is skipped. The
    // others are escaped because they may hold characters with a meaning in a regular expression.
    for (const QString& v : {row.empNo, row.name, row.jobTitle, row.arrival, row.status, row.tel})
      if (!v.isEmpty()) parts << QRegularExpression::escape(v);
    const QString pattern = parts.join(QStringLiteral("\\s+"));
    // The match has to begin at the start of a line, so the employee number must be the first
    // thing in its row.
    EXPECT_TRUE(pages[0].contains(QRegularExpression(QStringLiteral("(^|\\n)\\s*") + pattern)))
        << qPrintable(pattern) << "\n"
        << qPrintable(pages[0]);
  }
  // A4 is 210 by 297 mm, which is 595 by 842 points.
  EXPECT_EQ(PdfPageSize(pdf("roster.pdf")), QStringLiteral("595 x 842 pts (A4)"));
}

TEST_F(Reports, LongRosterRunsOverPagesWithEachEmployeeOnce) {
  // The fixture already has two employees on the books, so n more make seven rows beyond a full
  // page: enough for a second page and too few for a third.
  const int n = RosterRowsPerPage() + 5;
  for (int i = 0; i < n; ++i) {
    // Numbers start at 100 and are padded to four digits, giving 010100, 010101 and so on, clear
    // of the fixture's 0001 to 0004.
    AddEmployee(install_, "01", QStringLiteral("01%1").arg(100 + i, 4, 10, QLatin1Char('0')),
                QStringLiteral("員工%1").arg(i), "1");
  }
  const Report r = roster({true, false});
  ASSERT_TRUE(WritePdf(pdf("long.pdf"), Paper::A5, r));
  const QStringList pages = PdfPages(pdf("long.pdf"));
  ASSERT_EQ(pages.size(), 2);
  EXPECT_TRUE(Squeezed(pages[0]).contains(QStringLiteral("第1頁/共2頁")));
  EXPECT_TRUE(Squeezed(pages[1]).contains(QStringLiteral("第2頁/共2頁")));
  EXPECT_TRUE(Squeezed(pages[1]).contains(QStringLiteral("共%1人").arg(n + 2)));
  const QString all = pages.join('\n');
  for (int i = 0; i < n; ++i) {
    // The lookahead keeps a short number from matching inside a longer one: without it, the search
    // for 1 would also count 10 to 19.
    EXPECT_EQ(all.count(QRegularExpression(QStringLiteral("員工%1(?!\\d)").arg(i))), 1) << i;
  }
  EXPECT_TRUE(PdfPageSize(pdf("long.pdf")).endsWith(QStringLiteral("(A5)")));
}

TEST_F(Reports, CardsPdfHasAPagePerEmployeeWithEveryFieldValue) {
  const Report r = cards({true, true});
  ASSERT_TRUE(WritePdf(pdf("cards.pdf"), Paper::A4, r));
  const QStringList pages = PdfPages(pdf("cards.pdf"));
  ASSERT_EQ(pages.size(), 4);
  for (int p = 0; p < 4; ++p) {
    // Page p must hold card p, so this also checks that cards are printed in the order they were
    // read.
    const EmployeeCard& c = r.cards[static_cast<std::size_t>(p)];
    EXPECT_TRUE(pages[p].contains(QStringLiteral("員工資料卡")));
    // Wrapped text may break a long value; blanks do not count.
    const QString page = Squeezed(pages[p]);
    EXPECT_TRUE(page.contains(QStringLiteral("第%1頁/共4頁").arg(p + 1)));
    for (const CardField& f : c.fields) {
      EXPECT_TRUE(page.contains(f.label + QStringLiteral("："))) << qPrintable(f.label);
      EXPECT_TRUE(page.contains(Squeezed(f.value)))
          << p << " " << qPrintable(f.label) << "=" << qPrintable(f.value);
    }
  }
  // Every card on its own page, the card of every field filled down most of the page rather
  // than its top half.
  const std::vector<PdfWordPage> words = ExpectLaidOutInside(pdf("cards.pdf"), 12);
  double lowest = 0;
  // This telephone number is the first employee's home emergency contact. Its lower edge has to
  // lie below two thirds of the page, about 561 of 842 points on A4; if the text is absent, lowest
  // stays 0 and the check fails.
  for (const PdfWord& w : words[0].words)
    if (w.text.startsWith(QStringLiteral("02-2222-3333"))) lowest = w.box.bottom();
  EXPECT_GT(lowest, words[0].size.height() * 2 / 3);
}

TEST_F(Reports, CardShowsThePhotoWhenItsFileIsReadable) {
  QImage photo(60, 80, QImage::Format_RGB32);
  photo.fill(QColor(40, 90, 160));
  const QString png = install_.root() + "/photo.png";
  ASSERT_TRUE(photo.save(png));
  // One employee gets a photo that exists, the other a path to no file. Both paths go into a
  // single arg call, which fills the two places in one pass, so a percent sign in the first path
  // is not taken for a place to fill.
  install_.sql(QStringLiteral("UPDATE HXM01 SET PIC_PATH='%1' WHERE EMP_NO='010001';"
                              "UPDATE HXM01 SET PIC_PATH='%2' WHERE EMP_NO='010004'")
                   .arg(png, install_.root() + "/missing.png"));
  const Report r = cards({true, false});
  ASSERT_EQ(r.cards.size(), 2u);
  ASSERT_TRUE(WritePdf(pdf("photo.pdf"), Paper::A4, r));
  EXPECT_EQ(PdfImages(pdf("photo.pdf"), 1), 1);
  // An unreadable photo does not stop the report: the PDF is written, and a notice stands on the
  // card in place of the image.
  EXPECT_EQ(PdfImages(pdf("photo.pdf"), 2), 0);
  EXPECT_TRUE(PdfPages(pdf("photo.pdf"))[1].contains(QStringLiteral("無法讀取照片")));
}

// An employee with every field at its limit, and one whose remark has more lines than a page
// holds: the cards and the roster keep every text whole, inside the page, above the footer,
// and apart.
TEST_F(Reports, TextsAtTheirLimitsStayWholeAndApartInsideThePage) {
  AddEmployeeAtLimits(install_, "99999999");
  // Fifty different signs, one for each remark line, so a lost line cannot be hidden by another
  // that looks the same.
  const QString signs = QStringLiteral(
      "甲乙丙丁戊己庚辛壬癸子丑寅卯辰巳午未申酉戌亥金木水火土日月星山川河海天地人和春夏秋冬東南西"
      "北上下左右");
  QStringList lines;
  for (int i = 0; i < 50; ++i) lines << signs.mid(i, 1);
  AddEmployee(install_, "01", "0199999998", "林長長", "1", {{"REMK_1", lines.join('\n')}});
  const struct {
    Paper paper;
    // The A5 margin shrinks with the page width: 12 * 148 / 210 is about 8.46 mm.
    double margin;
    const char* name;
  } papers[] = {{Paper::A4, 12, "A4"}, {Paper::A5, 12 * 148.0 / 210.0, "A5"}};
  for (const auto& paper : papers) {
    SCOPED_TRACE(paper.name);
    const Report card = cards({true, false});
    // The fixture's two employees on the books and the two added above.
    ASSERT_EQ(card.cards.size(), 4u);
    const QString cardPdf = pdf(QStringLiteral("limits-card-%1.pdf").arg(paper.name));
    ASSERT_TRUE(WritePdf(cardPdf, paper.paper, card));
    const auto cardPages = ExpectLaidOutInside(cardPdf, paper.margin);
    // Four cards on at least six pages, so long texts must run on to further pages instead of
    // being cut.
    EXPECT_GE(cardPages.size(), 6u);
    for (const EmployeeCard& c : card.cards) {
      for (const CardField& f : c.fields) {
        // The search covers the whole document, because a label or value may be wrapped or
        // continue on the next page.
        EXPECT_TRUE(HasFlowedText(cardPages, f.label + QStringLiteral("：")))
            << qPrintable(c.empNo + " " + f.label);
        if (!f.value.isEmpty()) {
          EXPECT_TRUE(HasFlowedText(cardPages, f.value)) << qPrintable(c.empNo + " " + f.label);
        }
      }
    }
    EXPECT_TRUE(HasFlowedText(cardPages, QStringLiteral("分公司：") + card.branch));

    const Report list = roster({true, false});
    const QString listPdf = pdf(QStringLiteral("limits-roster-%1.pdf").arg(paper.name));
    ASSERT_TRUE(WritePdf(listPdf, paper.paper, list));
    const auto listPages = ExpectLaidOutInside(listPdf, paper.margin);
    for (const RosterRow& row : list.roster) {
      for (const QString& v : {row.empNo, row.name, row.jobTitle, row.arrival, row.status, row.tel})
        if (!v.isEmpty()) {
          EXPECT_TRUE(HasFlowedText(listPages, v)) << qPrintable(v);
        }
    }
  }
}

// A photo far finer than print needs is scaled to its printed size: the card stays small.
TEST_F(Reports, HugePhotoIsPrintedAtPrintResolution) {
  QImage photo(5600, 5600, QImage::Format_RGB32);
  {
    // The inner block ends the painter before the image is saved; a painter must not stay active
    // on an image that is being written out.
    QPainter p(&photo);
    QLinearGradient sky(0, 0, 5600, 5600);
    sky.setColorAt(0, QColor(30, 60, 140));
    sky.setColorAt(1, QColor(230, 200, 120));
    p.fillRect(photo.rect(), sky);
    // The gradient and ellipses give the picture detail. A plain colour would compress to almost
    // nothing at any size, and the limit on the file's size would prove little. The hue reaches 39
    // * 9 = 351, inside the range fromHsv accepts, and the remainders keep the centres on the
    // image.
    for (int i = 0; i < 40; ++i) {
      p.setBrush(QColor::fromHsv(i * 9, 200, 220));
      p.drawEllipse(QPoint((i * 733) % 5600, (i * 1291) % 5600), 300 + i * 7, 200 + i * 11);
    }
  }
  const QString jpeg = install_.root() + "/huge.jpg";
  ASSERT_TRUE(photo.save(jpeg, "JPG", 90));
  install_.sql(QStringLiteral("UPDATE HXM01 SET PIC_PATH='%1' WHERE EMP_NO='010001'").arg(jpeg));
  const Report r = cards({true, false}, QStringLiteral("010001"));
  ASSERT_TRUE(WritePdf(pdf("huge.pdf"), Paper::A4, r));
  EXPECT_LT(QFileInfo(pdf("huge.pdf")).size(), 200 * 1024);
  // Left unscaled, 5600 pixels across the full 8.27 inches of an A4 page would already be 677
  // pixels to the inch, far above the upper bound below.
  const std::vector<PdfImage> images = PdfImageList(pdf("huge.pdf"));
  ASSERT_EQ(images.size(), 1u);
  // Sharp enough to print, not finer than the printer's dots.
  EXPECT_GE(images[0].ppi, 250);
  EXPECT_LE(images[0].ppi, 310);
}

TEST_F(Reports, NothingToPrintSaysSo) {
  install_.sql("DELETE FROM HXM01 WHERE BRANCH='01'");
  // Both reports are read after the delete, so they hold no employees. Writing still succeeds and
  // gives one page with a notice; failure is kept for files that cannot be written.
  for (const Report& r : {roster({true, false}), cards({true, false})}) {
    ASSERT_TRUE(WritePdf(pdf("empty.pdf"), Paper::A4, r));
    const QStringList pages = PdfPages(pdf("empty.pdf"));
    ASSERT_EQ(pages.size(), 1);
    EXPECT_TRUE(pages[0].contains(QStringLiteral("沒有符合條件的員工")));
  }
  EXPECT_FALSE(WritePdf(install_.root() + "/no/such/folder/x.pdf", Paper::A4, roster({})));
}

// A PDF that cannot be written whole leaves the old one as it was, the same file, with no
// temporary file beside it, and says why.
TEST_F(Reports, APdfThatCannotBeWrittenLeavesTheOldOne) {
  const Report r = cards({true, true});
  // Identifies the file itself rather than its content; 0 stands for a path that cannot be looked
  // up.
  const auto inode = [](const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
  };
  // Records the old file and its folder, runs a write that must fail, then compares. Content alone
  // would not show a file swapped for an equal copy, hence the inode, and hidden files are listed
  // so that a leftover temporary file with a leading dot is noticed.
  const auto check = [&](const QString& folder, const QString& path,
                         const std::function<bool(QString*)>& write, const QString& expected,
                         const char* what) {
    const QByteArray before = FileBytes(path);
    const ino_t node = inode(path);
    const QStringList entries = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    QString reason;
    EXPECT_FALSE(write(&reason)) << what;
    EXPECT_EQ(reason, expected) << what;
    // Compared inside EXPECT_TRUE so that a failure reports a size instead of dumping a whole PDF.
    EXPECT_TRUE(FileBytes(path) == before) << what << ": " << FileBytes(path).size() << " bytes";
    EXPECT_EQ(inode(path), node) << what;
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), entries) << what;
  };
  const QByteArray old = "%PDF-1.4 the old report";

  // Any user: the writes past 4 KiB fail, and a read-only file is never replaced.
  PutFile(pdf("old.pdf"), old);
  check(
      install_.root(), pdf("old.pdf"),
      [&](QString* reason) {
        // The limit lasts as long as this lambda runs and is gone before check() looks at the
        // result.
        const FileSizeLimit limit(4096);
        return WritePdf(pdf("old.pdf"), Paper::A4, r, reason);
      },
      QStringLiteral("檔案超過可寫入的大小"), "file size limit");
  // The mode of the file alone would not prevent a replacement: renaming over it needs write
  // permission on the folder, and root may write regardless. The refusal must therefore come from
  // WritePdf.
  ASSERT_TRUE(QFile::setPermissions(pdf("old.pdf"), QFile::ReadOwner));
  check(
      install_.root(), pdf("old.pdf"),
      [&](QString* reason) { return WritePdf(pdf("old.pdf"), Paper::A4, r, reason); },
      QStringLiteral("檔案是唯讀的"), "read-only");

  // With no room even the first bytes fail; with 8 KiB left the write can begin and then runs out
  // part way.
  for (const qint64 room : {qint64{0}, qint64{8192}}) {
    FullFolder disk;
    // Where the small disk cannot be mounted the test is reported as skipped, but the size limit
    // and read-only checks above have already run.
    if (!disk.mounted()) GTEST_SKIP() << qPrintable(disk.skipReason());
    const QString path = disk.filePath(QStringLiteral("cards.pdf"));
    PutFile(path, old);
    // The old file has to be in place before the disk is filled, or there would be no room for it.
    disk.fill(room);
    check(
        disk.path(), path, [&](QString* reason) { return WritePdf(path, Paper::A4, r, reason); },
        QStringLiteral("磁碟空間不足"), room == 0 ? "a full disk" : "8 KiB left");
  }
}

// The card query, column for column: the fields in card order, each code's description and
// each address's postal code beside it, the photo path last.
TEST(CardsSql, ReadsEveryCardColumnInOrder) {
  // Callers that read the result by position depend on this order. MAX makes each lookup return a
  // single value: a code listed twice cannot make the statement fail, and a code not listed gives
  // NULL without dropping the employee.
  const QString columns = QStringLiteral(
      " Select EMP_NO,STATUS_CODE,NAME_CHI,NAME_ENG,ID_NO,JOB_TITLE,"
      "(SELECT MAX(JOB_TITLE_DESC) FROM HXC08 WHERE JOB_TITLE=HXM01.JOB_TITLE),"
      "BIRTH_DATE,SEX_TYPE,"
      "(SELECT MAX(SEX_TYPE_DESC) FROM HXC10 WHERE SEX_TYPE=HXM01.SEX_TYPE),"
      "ARRI_DATE,EMP_TYPE,"
      "(SELECT MAX(EMP_TYPE_DESC) FROM HXC06 WHERE EMP_TYPE=HXM01.EMP_TYPE),"
      "MARR_TYPE,"
      "(SELECT MAX(MARR_TYPE_DESC) FROM HXC03 WHERE MARR_TYPE=HXM01.MARR_TYPE),"
      "BLOOD_TYPE,"
      "(SELECT MAX(BLOOD_TYPE_DESC) FROM HXC09 WHERE BLOOD_TYPE=HXM01.BLOOD_TYPE),"
      "NATI_CODE,"
      "(SELECT MAX(NATI_DESC) FROM HXC01 WHERE NATI_CODE=HXM01.NATI_CODE),"
      "EDUC_GRADE,"
      "(SELECT MAX(EDUC_GRADE_DESC) FROM HXC04 WHERE EDUC_GRADE=HXM01.EDUC_GRADE),"
      "LAB_IN_DATE,LAB_OUT_DATE,CONT_ST,CONT_END,OFF_DATE,EMP_CARD_NO,"
      "TRANS_ACNT_NO,EMAIL,TEL_CONT,TEL_CONT_1,MOBILE_PHONE,EDUC_DESC,"
      "ADDR_DOMI,ZIP_CODE_DOMI,ADDR_CONT,ZIP_CODE_CONT,REMK_1,REMK,"
      "EMER_NAME_CHI,EMER_RELA,EMER_CELL,EMER_TEL_O,EMER_TEL_H,PIC_PATH");
  // Quotes in values are doubled, so 0'1 becomes '0''1'. With an employee named, the condition on
  // EMP_NO stands where the status condition would be.
  EXPECT_EQ(CardsSql(QStringLiteral("0'1"), {}, QStringLiteral("01'0001")),
            columns + QStringLiteral("  From HXM01  Where BRANCH='0''1' AND EMP_NO='01''0001'"
                                     " Order By EMP_NO"));
  EXPECT_EQ(CardsSql(QStringLiteral("01"), {true, false}, std::nullopt),
            columns + QStringLiteral("  From HXM01  Where BRANCH='01' AND (STATUS_CODE = '1' ) "
                                     " Order By EMP_NO"));
}

}  // namespace
}  // namespace hx::test
