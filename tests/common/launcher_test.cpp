/*
 * Starts real shell scripts as child processes to pin how CompanionArguments, RunAndWait and
 * PlayExample behave. LauncherTest gives each test its own temporary folder and writes scripts
 * into it that record the arguments they got; a test starts one through the launcher, then reads
 * the record back and compares it line by line. PlayExampleTest adds the folder layout the player
 * needs and polls for the record, because PlayExample returns before the player has finished.
 * NoZombie looks at the children of the whole test process, not just those of one test.
 */
#include "common/launcher.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <sys/wait.h>

#include <cerrno>
#include <optional>
#include <ostream>

namespace hx {
namespace {

struct ArgsCase {
  const char* name;
  // No text and an empty text differ: std::nullopt gives no arguments at all, an empty string
  // gives one empty argument.
  std::optional<QString> text;
  QStringList expected;
};

// GoogleTest finds this through the argument's namespace and prints the case name in failures
// instead of the raw bytes of the struct.
void PrintTo(const ArgsCase& c, std::ostream* os) { *os << c.name; }

class CompanionArgumentsTest : public testing::TestWithParam<ArgsCase> {};

// Blanks are not merged, so n blanks give n + 1 arguments: "A001  B1 Y" has three blanks and gives
// "A001", "", "B1", "Y".
TEST_P(CompanionArgumentsTest, SplitsAtEverySingleBlank) {
  EXPECT_EQ(CompanionArguments(GetParam().text), GetParam().expected);
}

// The case names become part of the test names, so GoogleTest needs them unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, CompanionArgumentsTest,
    testing::Values(ArgsCase{"FourValues", QStringLiteral("A001 X B1 Y"), {"A001", "X", "B1", "Y"}},
                    ArgsCase{"EmptyArg2", QStringLiteral("A001  B1 Y"), {"A001", "", "B1", "Y"}},
                    ArgsCase{"AllEmpty", QStringLiteral("   "), {"", "", "", ""}},
                    ArgsCase{
                        "TrailingEmpty", QStringLiteral("A001 X B1 "), {"A001", "X", "B1", ""}},
                    ArgsCase{"ChineseValue", QStringLiteral("甲 乙"), {"甲", "乙"}},
                    ArgsCase{"EmptyText", QString(), {""}}, ArgsCase{"NoText", std::nullopt, {}}),
    [](const testing::TestParamInfo<ArgsCase>& info) { return std::string(info.param.name); });

// True when no ended child of this process is left unreaped.
bool NoZombie() {
  int status = 0;
  const pid_t r = waitpid(-1, &status, WNOHANG);
  // 0 means that children exist but none has ended, ECHILD that there are none. Any process id
  // means an ended child was left behind; this call has then reaped it, so asking again may give
  // true.
  return r == 0 || (r == -1 && errno == ECHILD);
}

QStringList ReadLines(const QString& path) {
  QFile f(path);
  // A missing file yields one recognisable entry, so the comparison fails with a readable message.
  if (!f.open(QIODevice::ReadOnly)) return {QStringLiteral("<missing>")};
  QString text = QString::fromUtf8(f.readAll());
  // Only the one final line end goes, so an empty last argument survives: "1\n\n" reads as "1" and
  // "".
  if (text.endsWith(QLatin1Char('\n'))) text.chop(1);
  return text.split(QLatin1Char('\n'));
}

class LauncherTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

  QString path(const QString& name) const { return dir_.filePath(name); }

  // A shell companion that writes its argument count and then each argument on a line of its
  // own into `out`, after the given shell commands have run.
  QString writeScript(const QString& name, const QString& out, const QString& before = {}) {
    const QString file = path(name);
    QFile f(file);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    // The shell creates `out` only once `before` has finished, which lets tests use the file as a
    // sign of progress. The path stands in single quotes, so it must not contain one itself.
    // printf '%s\n' writes an argument literally, backslashes included.
    const QString body = QStringLiteral("#!/bin/sh\n") + before +
                         QStringLiteral(
                             "\n{ echo \"$#\"; for a in \"$@\"; do printf '%s\\n' "
                             "\"$a\"; done; } > '") +
                         out + QStringLiteral("'\n");
    f.write(body.toUtf8());
    // Closing writes out the buffered body and gives up the write handle before the script is
    // started; the system can refuse to execute a file that is still open for writing.
    f.close();
    EXPECT_TRUE(f.setPermissions(f.permissions() | QFileDevice::ExeOwner));
    return file;
  }

  // Deletes the folder and the scripts in it when the fixture is destroyed after each test.
  QTemporaryDir dir_;
};

TEST_F(LauncherTest, StartupArgumentsArriveAsSeparateArguments) {
  const QString out = path("args.txt");
  const QString companion = writeScript("HX57190.EXE", out);
  ASSERT_TRUE(RunAndWait(companion, QStringLiteral("A001  B1 Y")));
  EXPECT_EQ(ReadLines(out), (QStringList{"4", "A001", "", "B1", "Y"}));
  EXPECT_TRUE(NoZombie());
}

TEST_F(LauncherTest, NoArgumentsGivesNone) {
  const QString out = path("args.txt");
  const QString companion = writeScript("HX57130.EXE", out);
  ASSERT_TRUE(RunAndWait(companion));
  EXPECT_EQ(ReadLines(out), QStringList{"0"});
}

TEST_F(LauncherTest, PathAndArgumentsInChinese) {
  const QString out = path("輸出.txt");
  const QString companion = writeScript("列印.EXE", out);
  ASSERT_TRUE(RunAndWait(companion, QStringLiteral("使用者 乙")));
  EXPECT_EQ(ReadLines(out), (QStringList{"2", "使用者", "乙"}));
}

TEST_F(LauncherTest, CompanionThatEndsAtOnceStillWaitsOnePause) {
  const QString out = path("args.txt");
  const QString companion = writeScript("quick", out);
  QElapsedTimer timer;
  timer.start();
  EXPECT_TRUE(RunAndWait(companion, QStringLiteral("A")));
  // 100 ms divides the two outcomes: a companion that started costs at least one poll pause, while
  // one that cannot start must return sooner.
  EXPECT_GE(timer.elapsed(), 100);
  EXPECT_TRUE(QFileInfo::exists(out));
  EXPECT_TRUE(NoZombie());
}

TEST_F(LauncherTest, ReturnsOnlyAfterTheCompanionHasEnded) {
  const QString marker = path("done.txt");
  // The script sleeps before it creates the marker, so the marker can exist on return only if the
  // call waited for the end.
  const QString companion = writeScript("slow", marker, QStringLiteral("sleep 0.3"));
  ASSERT_TRUE(RunAndWait(companion, QStringLiteral("A001 X B1 Y")));
  EXPECT_TRUE(QFileInfo::exists(marker));
  EXPECT_TRUE(NoZombie());
}

TEST_F(LauncherTest, InheritsEnvironmentAndCurrentFolder) {
  const QString out = path("env.txt");
  const QString companion = writeScript("env", out,
                                        QStringLiteral("pwd > '") + out +
                                            QStringLiteral(".pwd'; echo \"$HX_LAUNCH_PROBE\" > '") +
                                            out + QStringLiteral(".env'"));
  qputenv("HX_LAUNCH_PROBE", "probe-value");
  const QString oldCwd = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(dir_.path()));
  // The result is checked only after folder and variable are restored: both belong to the whole
  // process, and a failing ASSERT would leave the test before the clean-up.
  const bool ran = RunAndWait(companion);
  QDir::setCurrent(oldCwd);
  qunsetenv("HX_LAUNCH_PROBE");
  ASSERT_TRUE(ran);
  // The temporary path may lead through a symbolic link while the child reports the resolved
  // folder, hence the canonical path.
  EXPECT_EQ(ReadLines(out + ".pwd"), QStringList{QFileInfo(dir_.path()).canonicalFilePath()});
  EXPECT_EQ(ReadLines(out + ".env"), QStringList{"probe-value"});
}

TEST_F(LauncherTest, CompanionThatCannotStartReturnsFalseAtOnce) {
  QFile plain(path("plain.EXE"));
  ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
  plain.write("#!/bin/sh\ntouch '" + QFile::encodeName(path("ran")) + "'\n");
  plain.close();
  // A valid script without the execute bit: if it were run through a shell after all, the file
  // "ran" would appear.
  ASSERT_TRUE(plain.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));

  for (const QString& program : {path("missing.EXE"), path("plain.EXE"), dir_.path()}) {
    SCOPED_TRACE(program.toStdString());
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(RunAndWait(program, QStringLiteral("A001 X B1 Y")));
    // No poll pause is taken for a program that never started.
    EXPECT_LT(timer.elapsed(), 100);
  }
  EXPECT_FALSE(QFileInfo::exists(path("ran")));
  EXPECT_TRUE(NoZombie());
}

TEST_F(LauncherTest, EventsStillRunWhileWaiting) {
  // QCoreApplication keeps referring to argc and argv for its whole life, so they are static.
  static int argc = 1;
  static char name[] = "launcher_test";
  static char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);

  const QString marker = path("done.txt");
  const QString companion = writeScript("slow", marker, QStringLiteral("sleep 0.3"));
  bool timerFired = false;
  bool companionRunningThen = false;
  QTimer::singleShot(0, &app, [&] {
    timerFired = true;
    // The marker appears only after the script's sleep, so its absence here shows that the timer
    // fired during the wait and not after it. Nothing but RunAndWait processes events in this
    // test.
    companionRunningThen = !QFileInfo::exists(marker);
  });
  bool queuedRan = false;
  QMetaObject::invokeMethod(
      &app, [&] { queuedRan = true; }, Qt::QueuedConnection);

  ASSERT_TRUE(RunAndWait(companion));
  EXPECT_TRUE(timerFired);
  EXPECT_TRUE(companionRunningThen);
  EXPECT_TRUE(queuedRan);
}

class PlayExampleTest : public LauncherTest {
 protected:
  // Layout: <tmp>/APP/scplayer.exe and the recordings in <tmp>/EXE/語音/.
  void SetUp() override {
    LauncherTest::SetUp();
    ASSERT_TRUE(QDir(dir_.path()).mkpath(QStringLiteral("APP")));
    ASSERT_TRUE(QDir(dir_.path()).mkpath(QStringLiteral("EXE/語音")));
    out_ = path("player.txt");
    // Needs the APP folder made above, since opening a file for writing does not create its
    // folder.
    writeScript(QStringLiteral("APP/scplayer.exe"), out_);
  }

  bool waitForOutput(int ms) const {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
      // The shell creates the file before it writes, so existence is not enough: the record is
      // complete at three lines, the count "2" and two arguments.
      if (QFileInfo::exists(out_) && ReadLines(out_).size() >= 3) return true;
      QThread::msleep(20);
    }
    // After the timeout, even an incomplete record counts as a started player, which is what the
    // test for a missing recording relies on.
    return QFileInfo::exists(out_);
  }

  QString out_;
};

TEST_F(PlayExampleTest, StartsThePlayerForAnExistingRecording) {
  QFile example(path("EXE/語音/QUES9A0.Exe"));
  ASSERT_TRUE(example.open(QIODevice::WriteOnly));
  example.close();

  // The folder is given both without and with its final separator.
  for (const QString& folder : {path("APP"), path("APP") + "/"}) {
    SCOPED_TRACE(folder.toStdString());
    // Without this the second pass would find the first pass's record and succeed at once.
    QFile::remove(out_);
    QElapsedTimer timer;
    timer.start();
    PlayExample(folder, QStringLiteral("QUES9A0"));
    EXPECT_LT(timer.elapsed(), 1000);  // does not wait for the player
    ASSERT_TRUE(waitForOutput(5000));
    EXPECT_EQ(ReadLines(out_), (QStringList{"2", path("APP") + "/../EXE/語音/QUES9A0.Exe", "/sc"}));
  }
  EXPECT_TRUE(NoZombie());
}

TEST_F(PlayExampleTest, MissingRecordingStartsNothing) {
  // Another code's recording and a folder named like the recording do not count.
  QFile other(path("EXE/語音/OTHER.Exe"));
  ASSERT_TRUE(other.open(QIODevice::WriteOnly));
  other.close();
  ASSERT_TRUE(QDir(dir_.path()).mkpath(QStringLiteral("EXE/語音/DIR9A0.Exe")));

  PlayExample(path("APP/"), QStringLiteral("QUES9A0"));
  PlayExample(path("APP/"), QStringLiteral("DIR9A0"));
  // Nothing signals that no player was started, so the test allows 300 ms for a record that must
  // not appear.
  EXPECT_FALSE(waitForOutput(300));
}

TEST_F(PlayExampleTest, PlayerThatCannotStartIsIgnored) {
  QFile example(path("EXE/語音/QUES9A0.Exe"));
  ASSERT_TRUE(example.open(QIODevice::WriteOnly));
  example.close();
  // The recording exists, so the call gets as far as starting the player and fails only there.
  ASSERT_TRUE(QFile::remove(path("APP/scplayer.exe")));
  PlayExample(path("APP"), QStringLiteral("QUES9A0"));
  EXPECT_TRUE(NoZombie());
}

}  // namespace
}  // namespace hx
