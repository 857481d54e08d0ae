/*
 * Checks the start-up helpers of the companion programs: finding the suite's bin folder, deriving
 * the program's name, and splitting the command line into startup values and options. All three
 * are tested on plain strings, so no program is started.
 */
#include "companion/companion.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace hx::companion {
namespace {

// A start path with a folder decides alone: its last folder is replaced by "bin", after any ".."
// is resolved. The second argument counts only when the start path is a bare name.
TEST(Companion, SuiteProgramFolderIsTheBinBesideTheFolderItWasStartedFrom) {
  const struct {
    const char* argv0;
    const char* programFile;
    const char* expected;
  } cases[] = {
      {"/opt/hx40210/EXEFILE/HX57110.EXE", "/usr/lib/elsewhere", "/opt/hx40210/bin"},
      {"/opt/hx40210/EXEFILE/../EXEFILE/HX40210_2.EXE", "/x", "/opt/hx40210/bin"},
      // Found through PATH: the program file's own folder counts.
      {"HX57110.EXE", "/srv/suite/EXEFILE", "/srv/suite/bin"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SuiteProgramFolder(QString::fromUtf8(c.argv0), QString::fromUtf8(c.programFile)),
              QString::fromUtf8(c.expected))
        << c.argv0;
  }
  // A relative start counts from the current folder.
  EXPECT_EQ(SuiteProgramFolder("EXEFILE/HX57110.EXE", "/x"),
            QDir::cleanPath(QDir::currentPath() + "/bin"));
}

TEST(Companion, ProgramNameIgnoresFolderCaseAndSuffix) {
  EXPECT_EQ(ProgramName("/opt/hx/EXEFILE/HX57180.EXE"), "HX57180");
  EXPECT_EQ(ProgramName("hx57180.exe"), "HX57180");
  EXPECT_EQ(ProgramName("./HX57180"), "HX57180");
  EXPECT_EQ(ProgramName("/x/hx-codetable"), "HX-CODETABLE");
}

TEST(Companion, ArgumentsSplitIntoStartupTokensAndOptions) {
  // Each option is paired with the number of values it takes, so "--add" uses up the next two
  // arguments.
  const std::vector<std::pair<QString, int>> known = {{"--add", 2}, {"--list", 0}, {"--table", 1}};
  Arguments a =
      ParseArguments({"A001", "", "01", "Y", "--table", "HXC08", "--add", "9", "顧問 甲"}, known);
  EXPECT_TRUE(a.error.isEmpty());
  // The empty second argument is kept, because startup values are told apart by position.
  EXPECT_EQ(a.startup, QStringList({"A001", "", "01", "Y"}));
  EXPECT_TRUE(a.has("--add"));
  EXPECT_FALSE(a.has("--list"));
  EXPECT_EQ(a.values("--add"), QStringList({"9", "顧問 甲"}));
  EXPECT_EQ(a.values("--table"), QStringList({"HXC08"}));

  // An option's values are taken as they are, even when they begin with "--".
  a = ParseArguments({"--add", "--x", "y"}, known);
  EXPECT_TRUE(a.error.isEmpty());
  EXPECT_EQ(a.values("--add"), QStringList({"--x", "y"}));

  // Too few values and an unknown option are reported as text in `error`.
  EXPECT_EQ(ParseArguments({"--add", "9"}, known).error, QStringLiteral("選項 --add 需要 2 個值"));
  EXPECT_EQ(ParseArguments({"--bogus"}, known).error, QStringLiteral("不認得的選項 --bogus"));
  EXPECT_TRUE(ParseArguments({}, known).startup.isEmpty());
}

}  // namespace
}  // namespace hx::companion
