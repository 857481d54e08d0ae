#include "common/picture_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <future>
#include <memory>

namespace hx {
namespace {

using namespace std::chrono_literals;

TEST(PictureFile, OnlyARegularFileIsRead) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString regular = dir.filePath("photo.jpg");
  {
    QFile f(regular);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("picture bytes");
  }
  const QString fifo = dir.filePath("photo.fifo");
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

  EXPECT_EQ(ReadPictureFile(regular), QByteArray("picture bytes"));
  EXPECT_EQ(ReadRegularFile(regular), QByteArray("picture bytes"));
  // Without a writer, opening the FIFO would never return.
  EXPECT_EQ(ReadRegularFile(fifo), std::nullopt);
  EXPECT_EQ(ReadPictureFile(fifo), std::nullopt);
  EXPECT_EQ(ReadPictureFile(dir.path()), std::nullopt);
  EXPECT_EQ(ReadPictureFile(dir.filePath("missing.jpg")), std::nullopt);
  EXPECT_EQ(ReadPictureFile(QString()), std::nullopt);
}

TEST(PictureFile, AReadThatDoesNotAnswerIsGivenUp) {
  std::promise<void> answer;
  std::shared_future<void> answered = answer.get_future().share();
  auto finished = std::make_shared<std::promise<void>>();
  std::future<void> done = finished->get_future();
  // A read that waits until the test lets it go, as a dead share would.
  const auto result = ReadWithin(
      [answered, finished]() -> std::optional<QByteArray> {
        answered.wait();
        finished->set_value();
        return QByteArray("late");
      },
      20ms);
  EXPECT_EQ(result, std::nullopt);
  answer.set_value();
  done.wait();  // the read ends by itself, its result unused

  EXPECT_EQ(ReadWithin([] { return std::optional<QByteArray>("at once"); }, 5s),
            QByteArray("at once"));
}

}  // namespace
}  // namespace hx
