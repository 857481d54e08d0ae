/*
 * Checks how the employee window lets the user pick, shows and clears a photo, and how a stored
 * photo path appears with its record. A scripted dialog service stands in for the file-open
 * dialog: a test queues an answer, calls the button handler on the form, then reads the path
 * field, the photo label and the recorded messages. Real image files are written below the test
 * installation, so loading and fitting run on true pixel sizes. Records have to be added before
 * the window is started, and an answer queued before the click that uses it.
 */
#include "common/file_dialog.h"
#include "layout/twips.h"
#include "support/employee_fixture.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <deque>

namespace hx::test {
namespace {

// Answers the file-open dialog from a script and records what it was asked.
class ScriptedFileDialogs : public FileDialogService {
 public:
  // The object registers itself as the process's dialog service for as long as it lives, so one at
  // a time is the rule: a second one would replace the first, and destroying either clears the
  // registration.
  ScriptedFileDialogs() { SetFileDialogService(this); }
  ~ScriptedFileDialogs() override { SetFileDialogService(nullptr); }
  std::optional<QString> openFile(QWidget*, const OpenFileRequest& request) override {
    // The request is recorded before the answer is looked up, so a cancelled or unscripted dialog
    // counts in `asked` too.
    asked.push_back(request);
    // An empty queue acts like Cancel. A dialog the test did not expect therefore opens nothing,
    // and shows up only through `asked`.
    if (answers.empty()) return std::nullopt;
    std::optional<QString> a = answers.front();
    answers.pop_front();
    return a;
  }
  // Answers are used up front to back, one per dialog. A nullopt entry is a scripted Cancel.
  std::deque<std::optional<QString>> answers;
  std::vector<OpenFileRequest> asked;
};

TEST(PhotoFilter, BecomesQtNameFilters) {
  EXPECT_EQ(frmHX40210::PhotoFilter(),
            QStringLiteral("All Picture Files|*.bmp;*.dib;*.gif;*.jpg;*.wmf;*.emf;*.ico;*.cur|"
                           "Bitmaps (*.bmp;*.dib)|*.bmp;*.dib|GIF Images (*.gif)|*.gif|"
                           "JPEG Images (*.jpg)|*.jpg|Metafiles (*.wmf;*.emf)|*.wmf;*.emf|"
                           "Icons (*.ico;*.cur)|*.ico;*.cur|All Files (*.*)|*.*"));
  // The `description|patterns` pairs turn into one Qt filter each. Semicolons become spaces, `*.*`
  // becomes `*`, and a pattern list already in the description is not written twice.
  EXPECT_EQ(QtNameFilters(frmHX40210::PhotoFilter()),
            QStringList({"All Picture Files (*.bmp *.dib *.gif *.jpg *.wmf *.emf *.ico *.cur)",
                         "Bitmaps (*.bmp *.dib)", "GIF Images (*.gif)", "JPEG Images (*.jpg)",
                         "Metafiles (*.wmf *.emf)", "Icons (*.ico *.cur)", "All Files (*)"}));
  // A description that does not repeat its patterns keeps its words; a lone one is dropped.
  EXPECT_EQ(QtNameFilters(QStringLiteral("Photos (JPEG)|*.jpg; *.jpeg|Orphan")),
            QStringList({"Photos (JPEG) (*.jpg *.jpeg)"}));
  EXPECT_TRUE(QtNameFilters(QString()).isEmpty());
}

class EmployeePhoto : public MaintenanceWindowTest {
 protected:
  void SetUp() override {
    MaintenanceWindowTest::SetUp();
    AddEmployee(install_, "01", "010001", "王大明", "1", {{"ID_NO", "A123456789"}});
  }

  // A picture file of the given size in pixels, which is 15 twips each here.
  QString picture(const QString& name, int width, int height) {
    const QString path = install_.root() + "/" + name;
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    // EXPECT rather than ASSERT, because gtest's fatal assertions cannot be used in a function
    // that returns a value. QImage picks the file format from the extension in `name`.
    EXPECT_TRUE(image.save(path));
    return path;
  }
  QString notAPicture() {
    const QString path = install_.root() + "/broken.jpg";
    install_.writeFile("broken.jpg", "this is no picture");
    return path;
  }
  void start() {
    startWindow();
    // The expected positions in this fixture are worked out for 15 twips per pixel, so another
    // resolution stops here instead of failing in each comparison.
    ASSERT_DOUBLE_EQ(TwipsPerPixelX(form_.get()), 15);
    ASSERT_DOUBLE_EQ(TwipsPerPixelY(form_.get()), 15);
    // Sets the frame after the window is up, so the numbers below do not depend on where starting
    // the window left it. The room for a photo is 60 twips less each way: 1650 x 1770.
    SetTwipsGeometry(Find<QWidget>(*form_, "picBase"), 6300, 2880, 1710, 1830);  // the design frame
  }
  void expectPlaced(const QRectF& expected) {
    const QRectF at = TwipsGeometry(Find<QLabel>(*form_, "imgPhoto"));
    EXPECT_DOUBLE_EQ(at.left(), expected.left());
    EXPECT_DOUBLE_EQ(at.top(), expected.top());
    EXPECT_DOUBLE_EQ(at.width(), expected.width());
    EXPECT_DOUBLE_EQ(at.height(), expected.height());
  }

  ScriptedFileDialogs dialogs_;
};

TEST_F(EmployeePhoto, ChosenPictureIsFittedIntoTheFrame) {
  start();
  // Natural sizes in twips (width x height): fits; twice as wide; twice as tall; exactly
  // the inner room; larger both ways by the same factor.
  const struct {
    int width, height;  // pixels
    // A picture is shrunk by one factor until both sides fit, then centred. 220 x 118 pixels is
    // 3300 x 1770 twips; halved to 1650 x 885 it leaves (1770 - 885) / 2 = 442.5 above. 55 x 59
    // pixels is 825 x 885 and is not enlarged, which gives left (1650 - 825) / 2 = 412.5.
    QRectF placed;      // left, top, width, height in twips
  } cases[] = {
      {55, 59, {412.5, 442.5, 825, 885}}, {220, 118, {0, 442.5, 1650, 885}},
      {110, 236, {412.5, 0, 825, 1770}},  {110, 118, {0, 0, 1650, 1770}},
      {330, 354, {0, 0, 1650, 1770}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    // A new file name per case makes the path check below fail if the field still holds the
    // previous choice.
    const QString path = picture(QStringLiteral("p%1.png").arg(n++), c.width, c.height);
    dialogs_.answers.push_back(path);
    form_->cmdSel_Photo_Click();
    EXPECT_EQ(Find<QLineEdit>(*form_, "txtPIC_PATH")->text(), path);
    // The hidden `picTemp` label carries the natural size from which the fit is measured.
    const QRectF natural = TwipsGeometry(Find<QLabel>(*form_, "picTemp"));
    EXPECT_DOUBLE_EQ(natural.width(), c.width * 15.0);
    EXPECT_DOUBLE_EQ(natural.height(), c.height * 15.0);
    EXPECT_TRUE(Find<QLabel>(*form_, "picTemp")->isHidden());
    expectPlaced(c.placed);
    EXPECT_FALSE(Find<QLabel>(*form_, "imgPhoto")->isHidden());
    // The pixmap keeps its own resolution; only the label's geometry is fitted.
    EXPECT_EQ(Find<QLabel>(*form_, "imgPhoto")->pixmap().size(), QSize(c.width, c.height));
  }
  ASSERT_EQ(dialogs_.asked.size(), std::size(cases));
  EXPECT_EQ(dialogs_.asked.front().filter, frmHX40210::PhotoFilter());
  EXPECT_EQ(dialogs_.asked.front().filterIndex, 1);
  // Choosing a photo is no change of the record.
  EXPECT_EQ(form_->IsDirty(), 0);
  EXPECT_TRUE(messages_.shown().empty());

  // The room is that of the frame as it is now.
  SetTwipsGeometry(Find<QWidget>(*form_, "picBase"), 6300, 2880, 3420, 3660);
  dialogs_.answers.push_back(picture(QStringLiteral("fits.png"), 110, 118));
  form_->cmdSel_Photo_Click();
  // The room is now 3360 x 3600, so the 1650 x 1770 picture that just filled the old frame sits at
  // (3360 - 1650) / 2 = 855 and (3600 - 1770) / 2 = 915.
  expectPlaced({855, 915, 1650, 1770});
}

TEST_F(EmployeePhoto, CancelUnreadableAndClear) {
  start();
  const QString path = picture(QStringLiteral("shown.png"), 55, 59);
  dialogs_.answers.push_back(path);
  form_->cmdSel_Photo_Click();
  ASSERT_FALSE(Find<QLabel>(*form_, "imgPhoto")->isHidden());

  // Cancel keeps both the path and the picture.
  dialogs_.answers.push_back(std::nullopt);
  form_->cmdSel_Photo_Click();
  EXPECT_EQ(Find<QLineEdit>(*form_, "txtPIC_PATH")->text(), path);
  EXPECT_FALSE(Find<QLabel>(*form_, "imgPhoto")->isHidden());
  EXPECT_FALSE(Find<QLabel>(*form_, "imgPhoto")->pixmap().isNull());

  // A file that is no picture: the path is kept, the photo hidden, nothing said.
  const QString broken = notAPicture();
  dialogs_.answers.push_back(broken);
  form_->cmdSel_Photo_Click();
  EXPECT_EQ(Find<QLineEdit>(*form_, "txtPIC_PATH")->text(), broken);
  EXPECT_TRUE(Find<QLabel>(*form_, "imgPhoto")->isHidden());

  form_->cmdClear_Photo_Click();
  EXPECT_TRUE(Find<QLineEdit>(*form_, "txtPIC_PATH")->text().isEmpty());
  EXPECT_TRUE(Find<QLabel>(*form_, "imgPhoto")->pixmap().isNull());
  EXPECT_EQ(form_->IsDirty(), 0);
  EXPECT_TRUE(messages_.shown().empty());
}

TEST_F(EmployeePhoto, StoredPathIsShownWithTheRecord) {
  // 220 x 118 pixels again, so the placement expected below is the halved one of the fitting test.
  const QString good = picture(QStringLiteral("good.png"), 220, 118);
  const QString broken = notAPicture();
  AddEmployee(install_, "01", "010002", "李小華", "1",
              {{"ID_NO", "B223456789"}, {"PIC_PATH", good}, {"LAB_OUT_DATE", "20200131"}});
  AddEmployee(install_, "01", "010003", "張志強", "1",
              {{"ID_NO", "C123456789"},
               {"PIC_PATH", broken},
               {"LAB_IN_DATE", "20110101"},
               {"LAB_OUT_DATE", "20200131"}});
  AddEmployee(install_, "01", "010004", "陳美玲", "1",
              {{"ID_NO", "D223456789"}, {"PIC_PATH", install_.root() + "/missing.png"}});
  start();

  form_->ShowEmployee(QStringLiteral("010002"));
  EXPECT_EQ(Find<QLineEdit>(*form_, "txtPIC_PATH")->text(), good);
  expectPlaced({0, 442.5, 1650, 885});
  EXPECT_FALSE(Find<QLabel>(*form_, "imgPhoto")->pixmap().isNull());

  // An unreadable picture leaves the photo empty and the record whole.
  form_->ShowEmployee(QStringLiteral("010003"));
  EXPECT_EQ(Find<QLineEdit>(*form_, "txtPIC_PATH")->text(), broken);
  EXPECT_TRUE(Find<QLabel>(*form_, "imgPhoto")->pixmap().isNull());
  // The fields show years of the Republic of China calendar, the Gregorian year less 1911: 2011
  // becomes 100 and 2020 becomes 109. Seeing both dates proves that the failed picture did not cut
  // the loading of the record short.
  EXPECT_EQ(Find<QLineEdit>(*form_, "txtLAB_IN_DATE")->text(), QStringLiteral("100/01/01"));
  EXPECT_EQ(Find<QLineEdit>(*form_, "txtLAB_OUT_DATE")->text(), QStringLiteral("109/01/31"));
  EXPECT_EQ(form_->IsDirty(), 0);

  // Goes back to a good picture first, so that the null pixmap after the next record proves the
  // old photo was removed and was not already absent.
  form_->ShowEmployee(QStringLiteral("010002"));
  ASSERT_FALSE(Find<QLabel>(*form_, "imgPhoto")->pixmap().isNull());
  form_->ShowEmployee(QStringLiteral("010004"));  // no file at the path
  EXPECT_TRUE(Find<QLabel>(*form_, "imgPhoto")->pixmap().isNull());
  EXPECT_TRUE(messages_.shown().empty());
  EXPECT_TRUE(dialogs_.asked.empty());
}

}  // namespace
}  // namespace hx::test
