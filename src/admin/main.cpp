// hx40210-admin: sets up and keeps a site's database (schema, users, grants, PostgreSQL
// roles, backups, upgrades) on SQLite or PostgreSQL.
#include "actions/personnel_actions.h"
#include "admin/backup.h"
#include "admin/pg_roles.h"
#include "admin/schema_version.h"
#include "admin/site.h"
#include "admin/texts.h"
#include "app/sign_in.h"
#include "common/sign_in_service.h"
#include "common/split_token.h"
#include "common/text_file.h"
#include "common/wipe.h"
#include "data/connection.h"
#include "data/database_error.h"
#include "data/gateway.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <sqlite3.h>

#include <unistd.h>

#include <cstdio>
#include <map>
#include <optional>
#include <set>

namespace hx::admin {
namespace {

// The statuses promised at the end of HelpText. UsageError ends in kExitUsage and the other errors
// main catches end in kExitFailed, so a script can tell a mistyped command from one that did not
// succeed.
enum : int { kExitOk = 0, kExitFailed = 1, kExitUsage = 2 };

// Adds nothing to AdminError but its type, by which main chooses exit status 2 and the hint at
// --help.
class UsageError : public AdminError {
 public:
  using AdminError::AdminError;
};

// The English and the Chinese text describe the same commands and have to be changed together.
// They also repeat facts kept elsewhere: the option names in Parse, the command names in Run and
// the default of 10000 ms for --busy-timeout.
QString HelpText() {
  return Tr(
      "Usage: hx40210-admin [--db CONNECTION | --connect FILE] [--lang en|zh] COMMAND ...\n"
      "\n"
      "Sets up and keeps the database of an HX40210 site, on SQLite or PostgreSQL.\n"
      "The database is given as an ODBC connection string (--db "
      "\"Driver=SQLite3;Database=/srv/hx/hx.db\")\n"
      "or by the first line of a connect.TXT (--connect /opt/hx40210/bin/connect.TXT). A password\n"
      "never goes on the command line: leave it out (peer or Kerberos sign-in, ~/.pgpass, or a\n"
      "prompt on the terminal) or keep it in a connect.TXT only its owner may read.\n"
      "\n"
      "Commands (each may run again: what is done already is left as it is):\n"
      "  init-site [--branch CODE=NAME]... [--branches FILE]\n"
      "                         create the schema with the programs, groups, code tables and\n"
      "                         postal codes, and the branches (a file: CODE<tab>NAME[<tab>ZIP\n"
      "                         <tab>ADDRESS<tab>PHONE] a line); on an existing schema: upgrade\n"
      "                         it and add the branches given\n"
      "  upgrade                bring the schema to this release's version\n"
      "  user add ID NAME --branch B [--email E]\n"
      "  user rename ID NAME\n"
      "  user disable ID        take away every group and account of the user (the user's\n"
      "                         row stays, for the records it signed)\n"
      "  map ACCOUNT ID         let the account (desktop account on SQLite, login on\n"
      "                         PostgreSQL) start the programs as user ID\n"
      "  unmap ACCOUNT ID\n"
      "  grant GROUP PROGRAM    let the group run the program (PMT01)\n"
      "  grant GROUP PROGRAM --functions FLAGS\n"
      "                         function rights of a function group (PMT05), one Y or N per\n"
      "                         function: 新增 修改 刪除 查詢 列印 顯示個資, e.g. YYNYYN\n"
      "  revoke GROUP PROGRAM [--functions]\n"
      "  member add ID GROUP [--functions]\n"
      "  member remove ID GROUP [--functions]\n"
      "  list                   users, their accounts, groups, programs and function rights\n"
      "  apply-due [--as-of DATE] [--branch CODE]\n"
      "                         put into effect the personnel actions (人事異動) due by DATE\n"
      "                         (YYYYMMDD or ROC YYYMMDD; default today), each exactly once\n"
      "  pg-roles               PostgreSQL: the group roles hx_reader, hx_clerk, hx_admin,\n"
      "                         hx_server and the schema's grants\n"
      "  pg-login ACCOUNT --group GROUP [--password-stdin | --no-password]\n"
      "                         PostgreSQL: a login role in GROUP; the password is asked on\n"
      "                         the terminal (twice, not shown) or read from stdin's first line.\n"
      "                         Users' logins are granted to the server's (--group hx_server)\n"
      "                         so that it may SET ROLE to the signed-in user\n"
      "  backup PATH [--busy-timeout MS]\n"
      "                         SQLite: a consistent copy while the programs keep working;\n"
      "                         another program's lock is waited for up to MS (10000)\n"
      "  restore PATH [--no-keep] [--busy-timeout MS]\n"
      "                         SQLite: bring the database back to the backup PATH, in one\n"
      "                         transaction; the replaced content is kept as "
      "DATABASE.before-restore\n"
      "                         PostgreSQL backups: pg_dump and pg_restore (see the guide)\n"
      "\n"
      "Options: --help, --version, --lang en|zh (otherwise from LC_ALL, LC_MESSAGES, LANG).\n"
      "Exit status: 0 done (or nothing to do), 1 failed, 2 wrong usage.\n",
      "用法：hx40210-admin [--db 連線字串 | --connect 檔案] [--lang en|zh] 指令 ...\n"
      "\n"
      "建立與維護 HX40210 的資料庫（SQLite 或 PostgreSQL）。\n"
      "資料庫以 ODBC 連線字串指定（--db \"Driver=SQLite3;Database=/srv/hx/hx.db\"），\n"
      "或用 connect.TXT 的第一行（--connect /opt/hx40210/bin/connect.TXT）。密碼絕不放在命令列：\n"
      "省略密碼（peer 或 Kerberos 登入、~/.pgpass，或在終端機輸入），或放在只有擁有者能讀的\n"
      "connect.TXT。\n"
      "\n"
      "指令（每個都可重複執行：已完成的部分維持不變）：\n"
      "  init-site [--branch 代號=名稱]... [--branches 檔案]\n"
      "                         建立資料表及程式、群組、代碼表、郵遞區號與分公司（檔案每行：\n"
      "                         代號<tab>名稱[<tab>郵遞區號<tab>地址<tab>電話]）；已有資料表時：\n"
      "                         升級結構並加入指定的分公司\n"
      "  upgrade                將資料庫結構升級為本版本\n"
      "  user add 代號 姓名 --branch 分公司 [--email 電子郵件]\n"
      "  user rename 代號 姓名\n"
      "  user disable 代號      取消該使用者的所有群組與帳號對應（保留使用者資料列，\n"
      "                         供其經手的紀錄查考）\n"
      "  map 帳號 代號          讓帳號（SQLite 為桌面帳號，PostgreSQL 為登入帳號）以該使用者\n"
      "                         代號啟動程式\n"
      "  unmap 帳號 代號\n"
      "  grant 群組 程式        授權群組使用程式（PMT01）\n"
      "  grant 群組 程式 --functions 權限\n"
      "                         功能群組的功能權限（PMT05），每個功能一個 Y 或 N：\n"
      "                         新增 修改 刪除 查詢 列印 顯示個資，例如 YYNYYN\n"
      "  revoke 群組 程式 [--functions]\n"
      "  member add 代號 群組 [--functions]\n"
      "  member remove 代號 群組 [--functions]\n"
      "  list                   列出使用者及其帳號、群組、程式與功能權限\n"
      "  apply-due [--as-of 日期] [--branch 分公司]\n"
      "                         使到期的人事異動生效（日期為 YYYYMMDD 或民國 YYYMMDD，\n"
      "                         預設今天），每筆只生效一次\n"
      "  pg-roles               PostgreSQL：群組角色 hx_reader、hx_clerk、hx_admin、hx_server\n"
      "                         與資料表授權\n"
      "  pg-login 帳號 --group 群組 [--password-stdin | --no-password]\n"
      "                         PostgreSQL：建立群組中的登入帳號；密碼在終端機輸入（兩次，\n"
      "                         不顯示）或由標準輸入的第一行讀入。使用者的登入帳號會授予伺服器\n"
      "                         的帳號（--group hx_server），讓伺服器能 SET ROLE 為登入的使用者\n"
      "  backup 路徑 [--busy-timeout 毫秒]\n"
      "                         SQLite：程式運作中也能取得一致的備份；其他程式的鎖定最多\n"
      "                         等候指定的毫秒數（10000）\n"
      "  restore 路徑 [--no-keep] [--busy-timeout 毫秒]\n"
      "                         SQLite：以一個交易將資料庫還原為備份檔的內容；被取代的內容\n"
      "                         保留為 資料庫.before-restore\n"
      "                         PostgreSQL 的備份：pg_dump 與 pg_restore（見操作手冊）\n"
      "\n"
      "選項：--help、--version、--lang en|zh（否則依 LC_ALL、LC_MESSAGES、LANG）。\n"
      "結束狀態：0 完成（或無須變更），1 失敗，2 用法錯誤。\n");
}

// The command line after Parse. The command is positional[0] and its operands follow; options are
// kept apart by name, so they may stand before, between or after the operands.
struct Arguments {
  QStringList positional;
  std::map<QString, QStringList> options;  // --name -> values ("" for a flag)
  bool has(const char* name) const { return options.count(QLatin1String(name)) > 0; }
  // The last value wins when an option is repeated: "--lang en --lang zh" gives zh. An option that
  // was not given yields a null string, so a caller that must tell "absent" from "empty" asks
  // has() first.
  QString value(const char* name) const {
    const auto it = options.find(QLatin1String(name));
    return it == options.end() || it->second.isEmpty() ? QString() : it->second.last();
  }
  // Keeps each occurrence in command-line order, for options that add up, such as --branch.
  QStringList values(const char* name) const {
    const auto it = options.find(QLatin1String(name));
    return it == options.end() ? QStringList() : it->second;
  }
};

// Sorts the words into operands and options and knows nothing of commands: whether an option suits
// the command is not examined here. A new option must be entered in one of the two sets, or it is
// refused as unknown.
Arguments Parse(int argc, char** argv) {
  static const std::set<QString> withValue = {
      QStringLiteral("--db"),     QStringLiteral("--connect"),      QStringLiteral("--lang"),
      QStringLiteral("--branch"), QStringLiteral("--branches"),     QStringLiteral("--email"),
      QStringLiteral("--group"),  QStringLiteral("--busy-timeout"), QStringLiteral("--as-of")};
  static const std::set<QString> flags = {
      QStringLiteral("--help"),           QStringLiteral("-h"),
      QStringLiteral("--version"),        QStringLiteral("--functions"),
      QStringLiteral("--password-stdin"), QStringLiteral("--no-password"),
      QStringLiteral("--no-keep")};
  Arguments a;
  bool onlyPositional = false;
  for (int i = 1; i < argc; ++i) {
    QString arg = QString::fromLocal8Bit(argv[i]);
    // After "--" each word is an operand, so a name or path that begins with a dash can be given.
    // A lone "-" counts as an operand too.
    if (onlyPositional || !arg.startsWith(QLatin1Char('-')) || arg == QLatin1String("-")) {
      a.positional << arg;
      continue;
    }
    if (arg == QLatin1String("--")) {
      onlyPositional = true;
      continue;
    }
    QString value;
    bool inlineValue = false;
    // Splits at the first "=" only, because values contain more of them:
    // "--db=Driver=SQLite3;Database=/srv/hx/hx.db" is cut at index 4 and keeps
    // "Driver=SQLite3;Database=/srv/hx/hx.db" whole. Options with a single dash are not split.
    if (const qsizetype eq = arg.indexOf(QLatin1Char('='));
        eq > 0 && arg.startsWith(QLatin1String("--"))) {
      value = arg.mid(eq + 1);
      arg = arg.left(eq);
      inlineValue = true;
    }
    // Tested after the split so that "--password=x" is caught as well as "--password x". The
    // message does not repeat the value.
    if (arg == QLatin1String("--password") || arg == QLatin1String("--pwd")) {
      throw UsageError(
          Tr("a password is never given on the command line (every local user can "
             "read it there): use --password-stdin or the prompt",
             "密碼不可放在命令列（本機每個使用者都看得到）：請用 --password-stdin 或提示輸入"));
    }
    // The next word is taken as the value whatever it looks like, even with a leading dash:
    // "--busy-timeout -5" stores "-5", which Run then refuses. Advancing i keeps the value from
    // being read again as a word of its own.
    if (withValue.count(arg)) {
      if (!inlineValue) {
        if (i + 1 >= argc) throw UsageError(Tr("%1 needs a value", "%1 需要一個值").arg(arg));
        value = QString::fromLocal8Bit(argv[++i]);
      }
      a.options[arg] << value;
    } else if (flags.count(arg) && !inlineValue) {
      // A flag stores one null string, enough for has() to find it. A flag written with "=" does
      // not come here but ends as an unknown option.
      a.options[arg] << QString();
    } else {
      throw UsageError(Tr("unknown option %1", "不明的選項 %1").arg(arg));
    }
  }
  return a;
}

// The count includes the command word, so "user add ID NAME" is 4. Run calls this before it
// indexes the operands with at(), which requires a valid index. The usage line itself is shown
// untranslated.
void Expect(const Arguments& a, qsizetype count, const char* usage) {
  if (a.positional.size() != count) {
    throw UsageError(
        Tr("usage: hx40210-admin %1", "用法：hx40210-admin %1").arg(QString::fromUtf8(usage)));
  }
}

// The terminal's sign-in when the database asks for a password the string does not give.
class TerminalSignIn : public SignInService {
 public:
  // Called back during sign-in while Run has this object registered. The notice and the prompt
  // stay off standard output, which may be redirected. An empty result means that there was no
  // terminal to ask on.
  std::optional<Credentials> ask(const SignInRequest& request) override {
    if (!request.notice.isEmpty()) std::fprintf(stderr, "%s\n", qUtf8Printable(request.notice));
    try {
      QByteArray typed = ReadPasswordOnce(request.user + QLatin1Char('@') + request.server);
      Credentials credentials(request.user, QString::fromUtf8(typed));
      // The typed bytes are overwritten as soon as the credentials have been made from them.
      Wipe(typed);
      return credentials;
    } catch (const AdminError&) {
      return std::nullopt;
    }
  }

 private:
  static QByteArray ReadPasswordOnce(const QString& who);
};

}  // namespace
}  // namespace hx::admin

#include <fcntl.h>
#include <termios.h>

namespace hx::admin {
namespace {

// Asks one time on the controlling terminal with echo turned off and returns the line without its
// newline. The bytes belong to the caller, who has to wipe them.
QByteArray TerminalSignIn::ReadPasswordOnce(const QString& who) {
  // Opening /dev/tty reaches the user even when the standard streams are redirected. It fails for
  // a process without a controlling terminal; the error carries no text because ask() turns it
  // into an empty result.
  const int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
  if (fd < 0) throw AdminError(QString());
  termios saved{};
  // When the settings can't be read they are not changed either, since there would be nothing
  // valid to put back.
  const bool canHide = ::tcgetattr(fd, &saved) == 0;
  termios quiet = saved;
  // Only the echo goes. The terminal stays in line mode, so backspace still works and read() gets
  // its bytes once Enter is pressed.
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  const QByteArray prompt = Tr("Database password for %1: ", "%1 的資料庫密碼：").arg(who).toUtf8();
  (void)!::write(fd, prompt.constData(), static_cast<size_t>(prompt.size()));
  // TCSAFLUSH also discards input typed before this moment, so stray keys do not become part of
  // the password.
  if (canHide) ::tcsetattr(fd, TCSAFLUSH, &quiet);
  // Reading stops at the newline, at end of input or on an error; whatever has arrived by then is
  // the result, possibly empty.
  QByteArray line;
  char ch;
  while (::read(fd, &ch, 1) == 1 && ch != '\n') line += ch;
  // The saved settings belong to the terminal, not to this process, so they have to be put back or
  // the user's shell would stay without echo. The newline written next stands in for the Enter
  // that was not shown.
  if (canHide) ::tcsetattr(fd, TCSAFLUSH, &saved);
  (void)!::write(fd, "\n", 1);
  ::close(fd);
  return line;
}

// Settles which database is meant before anything is opened. Exactly one of --db and --connect
// must be given, and the resulting string must not be blank.
QString ConnectionStringOf(const Arguments& a) {
  if (a.has("--db") && a.has("--connect")) {
    throw UsageError(Tr("give --db or --connect, not both", "--db 與 --connect 只能擇一"));
  }
  QString text;
  if (a.has("--db")) {
    text = a.value("--db");
    // Only the command-line form is refused for carrying a password; a string from a connect file
    // is not put through this test.
    if (CarriesPassword(text)) {
      throw UsageError(
          Tr("--db carries a password, which every local user can read in the process "
             "list: keep it in a connect.TXT of mode 0600 (--connect), in ~/.pgpass, or "
             "leave it out to be asked",
             "--db 含有密碼，本機每個使用者都能在行程列表看到：請放在權限 0600 的 "
             "connect.TXT（--connect）或 ~/.pgpass，或省略以便提示輸入"));
    }
  } else if (a.has("--connect")) {
    const QString file = a.value("--connect");
    // An unreadable file and an empty one end in the same error, so first() below has a line to
    // return.
    const auto lines = ReadTextLines(file, 1);
    if (!lines || lines->isEmpty()) {
      throw AdminError(Tr("cannot read the first line of %1", "無法讀取 %1 的第一行").arg(file));
    }
    QString line = lines->first();
    text = SplitToken(line, QStringLiteral(","));
  } else {
    throw UsageError(Tr("which database? give --db CONNECTION or --connect connect.TXT",
                        "請指定資料庫：--db 連線字串 或 --connect connect.TXT"));
  }
  if (text.trimmed().isEmpty())
    throw UsageError(Tr("the connection string is empty", "連線字串是空的"));
  if (text.left(4).toLower() == QLatin1String("http")) {
    throw AdminError(Tr("%1 is the application server's address: the tool works on the database "
                        "itself; give the server's own connection string",
                        "%1 是應用伺服器的位址：本工具直接作用於資料庫，請給伺服器自己的連線字串")
                         .arg(text));
  }
  return text;
}

// SQLite: a new site's file is made here, in WAL mode (the connection never creates one).
// True when it was made.
bool CreateSqliteFile(const QString& file) {
  // An existing file is left untouched, and the false result tells Run that it must not delete the
  // file if a later step fails.
  if (QFileInfo::exists(file)) return false;
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(QFile::encodeName(file).constData(), &db,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  // Setting WAL mode writes to the file, and the mode is stored in it, so later connections find
  // it there without asking for it.
  const bool ok = rc == SQLITE_OK && sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr,
                                                  nullptr) == SQLITE_OK;
  // Fetched before the close, after which the handle may no longer be used. It is filled on
  // success as well but used only when ok is false.
  const QString why =
      db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
  sqlite3_close(db);
  if (!ok) {
    // Removes a half-made file; otherwise the next init-site would find it and take it for an
    // existing site.
    QFile::remove(file);
    throw AdminError(Tr("cannot create %1: %2", "無法建立 %1：%2").arg(file, why));
  }
  return true;
}

// Carries out one command and returns the exit status; errors travel as exceptions to main. The
// order is help, connection string, backup and restore (which need no sign-in), checks of the
// command line, sign-in, and last the command itself.
int Run(const Arguments& a) {
  // Help that was asked for goes to standard output with status 0. A call without a command prints
  // the same text to standard error with status 2, so a script does not mistake it for output.
  if (a.has("--help") || a.has("-h") || a.positional.isEmpty()) {
    std::fputs(HelpText().toUtf8().constData(),
               a.positional.isEmpty() && !a.has("--help") && !a.has("-h") ? stderr : stdout);
    return a.has("--help") || a.has("-h") ? kExitOk : kExitUsage;
  }
  const QString command = a.positional.first();
  const QString sub = a.positional.value(1);

  const QString connectionString = ConnectionStringOf(a);
  // Empty when the string does not name a SQLite file. Backup, restore and the creation of a new
  // file depend on this test.
  const QString sqliteFile = SqliteDatabaseFile(connectionString);

  // These two work on the file through their own SQLite handles and return before the Gateway is
  // made, so no sign-in takes place and no program connection holds the database during a restore.
  if (command == QLatin1String("backup") || command == QLatin1String("restore")) {
    Expect(a, 2, command == QLatin1String("backup") ? "backup PATH" : "restore PATH [--no-keep]");
    if (sqliteFile.isEmpty()) {
      throw AdminError(
          Tr("backup and restore are for SQLite; on PostgreSQL use pg_dump -Fc and "
             "pg_restore (the operator's guide, \"Backups\")",
             "backup 與 restore 用於 SQLite；PostgreSQL 請用 pg_dump -Fc 與 pg_restore"
             "（見操作手冊「備份」）"));
    }
    const QString path = a.positional.at(1);
    // Zero is accepted and means a single attempt without waiting; text that is no number and
    // negative values are usage errors.
    int busyTimeoutMs = 10000;
    if (a.has("--busy-timeout")) {
      bool ok = false;
      busyTimeoutMs = a.value("--busy-timeout").toInt(&ok);
      if (!ok || busyTimeoutMs < 0) {
        throw UsageError(Tr("--busy-timeout takes milliseconds", "--busy-timeout 的單位是毫秒"));
      }
    }
    if (command == QLatin1String("backup")) {
      const int pages = BackupSqlite(sqliteFile, path, busyTimeoutMs);
      Say(Tr("backup of %1 written to %2 (%3 pages)", "已將 %1 備份到 %2（%3 頁）")
              .arg(sqliteFile, path)
              .arg(pages));
    } else {
      // An empty path tells RestoreSqlite to keep no copy. Otherwise the copy lies beside the
      // database: /srv/hx/hx.db gives /srv/hx/hx.db.before-restore.
      const QString kept =
          a.has("--no-keep") ? QString() : sqliteFile + QStringLiteral(".before-restore");
      RestoreSqlite(path, sqliteFile, kept, busyTimeoutMs);
      Say(Tr("%1 restored from %2", "已由 %2 還原 %1").arg(sqliteFile, path));
      if (!kept.isEmpty() && QFileInfo::exists(kept)) {
        Say(Tr("the content it replaced is kept in %1", "被取代的內容保留在 %1").arg(kept));
      }
    }
    return kExitOk;
  }

  // A new command needs an entry here and a branch in the chain below. The chain has no final
  // else, so a name entered only here would connect, do nothing and report success.
  static const std::set<QString> known = {
      QStringLiteral("init-site"), QStringLiteral("upgrade"),  QStringLiteral("user"),
      QStringLiteral("map"),       QStringLiteral("unmap"),    QStringLiteral("grant"),
      QStringLiteral("revoke"),    QStringLiteral("member"),   QStringLiteral("list"),
      QStringLiteral("pg-roles"),  QStringLiteral("pg-login"), QStringLiteral("apply-due")};
  if (!known.count(command))
    throw UsageError(Tr("unknown command %1", "不明的指令 %1").arg(command));

  // What the command needs from the command line is checked before connecting.
  std::vector<Branch> branches;
  // Stays empty for --no-password, which PgLogin can tell from a password that is present but has
  // no characters.
  std::optional<QByteArray> password;
  // Wipes the password on each way out of Run, exceptions included. It is declared after the
  // password it refers to, so it is destroyed first, while that is still alive.
  struct PasswordWipe {
    std::optional<QByteArray>& p;
    ~PasswordWipe() {
      if (p) Wipe(*p);
    }
  } passwordWipe{password};
  if (command == QLatin1String("init-site")) {
    Expect(a, 1, "init-site [--branch CODE=NAME]... [--branches FILE]");
    // Branches from files come before those given by --branch, and both options may be repeated.
    // Reading them here means that a bad file stops the command before a new database file is
    // made.
    for (const QString& f : a.values("--branches")) {
      for (const Branch& b : ReadBranchFile(f)) branches.push_back(b);
    }
    for (const QString& b : a.values("--branch")) branches.push_back(ParseBranchOption(b));
  } else if (command == QLatin1String("pg-login")) {
    Expect(a, 2, "pg-login ACCOUNT --group GROUP [--password-stdin | --no-password]");
    if (!a.has("--group")) throw UsageError(Tr("pg-login needs --group", "pg-login 需要 --group"));
    if (a.has("--password-stdin") && a.has("--no-password")) {
      throw UsageError(Tr("--password-stdin or --no-password, not both",
                          "--password-stdin 與 --no-password 只能擇一"));
    }
    // Read before the sign-in, so with --password-stdin the first line of standard input is
    // already used up when the database connection is opened.
    if (!a.has("--no-password"))
      password = ReadPassword(a.has("--password-stdin"), a.positional.at(1));
  }

  // Today by the local clock unless --as-of is given. Only apply-due uses it.
  QDate asOf = QDate::currentDate();
  if (command == QLatin1String("apply-due")) {
    Expect(a, 1, "apply-due [--as-of DATE] [--branch CODE]");
    if (a.has("--as-of")) {
      const auto d = actions::ParseDate(a.value("--as-of"));
      if (!d) throw UsageError(Tr("--as-of takes a date", "--as-of 需要一個日期"));
      // ParseDate accepts the written forms and hands back text, which is read here as yyyyMMdd,
      // for example 20250131.
      asOf = QDate::fromString(*d, QStringLiteral("yyyyMMdd"));
    }
  }

  // Remembers that this run made the file, which is what allows the handler below to delete it. It
  // stays false for other commands and for a site that already exists.
  bool created = false;
  if (command == QLatin1String("init-site") && !sqliteFile.isEmpty())
    created = CreateSqliteFile(sqliteFile);
  try {
    // Lives inside the try block so that it is destroyed, and its connection closed, before the
    // handler removes the files of a failed new site.
    Gateway gateway;
    TerminalSignIn terminal;
    // A password is asked for only when standard input is a terminal, so a scheduled job gets a
    // refusal instead of waiting for an answer.
    if (::isatty(STDIN_FILENO)) SetSignInService(&terminal);
    SignInState state;
    const SignInOutcome outcome = OpenSignedIn(gateway, connectionString, state);
    SetSignInService(nullptr);
    // Any outcome but Connected stops here, so the commands below can rely on an open connection.
    if (outcome != SignInOutcome::Connected) {
      throw AdminError(Tr("the database refused the sign-in", "資料庫拒絕登入"));
    }
    Connection& c = *gateway.DbConnection();
    const QStringList& p = a.positional;
    const bool functions = a.has("--functions");
    if (command == QLatin1String("init-site")) {
      InitSite(c, branches);
    } else if (command == QLatin1String("upgrade")) {
      Expect(a, 1, "upgrade");
      Upgrade(c);
    } else if (command == QLatin1String("user") && sub == QLatin1String("add")) {
      Expect(a, 4, "user add ID NAME --branch B [--email E]");
      if (!a.has("--branch"))
        throw UsageError(Tr("user add needs --branch", "user add 需要 --branch"));
      UserAdd(c, p.at(2), p.at(3), a.value("--branch"), a.value("--email"));
    } else if (command == QLatin1String("user") && sub == QLatin1String("rename")) {
      Expect(a, 4, "user rename ID NAME");
      UserRename(c, p.at(2), p.at(3));
    } else if (command == QLatin1String("user") && sub == QLatin1String("disable")) {
      Expect(a, 3, "user disable ID");
      UserDisable(c, p.at(2));
    } else if (command == QLatin1String("user")) {
      throw UsageError(Tr("usage: hx40210-admin user add|rename|disable ...",
                          "用法：hx40210-admin user add|rename|disable ..."));
    } else if (command == QLatin1String("map")) {
      Expect(a, 3, "map ACCOUNT ID");
      MapAccount(c, p.at(1), p.at(2));
    } else if (command == QLatin1String("unmap")) {
      Expect(a, 3, "unmap ACCOUNT ID");
      UnmapAccount(c, p.at(1), p.at(2));
    } else if (command == QLatin1String("grant")) {
      // The flags are an operand, not the value of --functions, hence four words. "grant G P
      // YYNYYN" without the option fails the check for three words instead of passing as a plain
      // program grant.
      if (functions) {
        Expect(a, 4, "grant GROUP PROGRAM --functions FLAGS");
        Grant(c, p.at(1), p.at(2), p.at(3));
      } else {
        Expect(a, 3, "grant GROUP PROGRAM");
        Grant(c, p.at(1), p.at(2));
      }
    } else if (command == QLatin1String("revoke")) {
      // Here --functions takes no flags: it only selects which kind of grant is removed, so the
      // count is three either way.
      Expect(a, 3, "revoke GROUP PROGRAM [--functions]");
      Revoke(c, p.at(1), p.at(2), functions);
    } else if (command == QLatin1String("member") &&
               (sub == QLatin1String("add") || sub == QLatin1String("remove"))) {
      Expect(a, 4, "member add|remove ID GROUP [--functions]");
      if (sub == QLatin1String("add")) {
        MemberAdd(c, p.at(2), p.at(3), functions);
      } else {
        MemberRemove(c, p.at(2), p.at(3), functions);
      }
    } else if (command == QLatin1String("member")) {
      throw UsageError(Tr("usage: hx40210-admin member add|remove ID GROUP [--functions]",
                          "用法：hx40210-admin member add|remove 代號 群組 [--functions]"));
    } else if (command == QLatin1String("list")) {
      Expect(a, 1, "list");
      List(c);
    } else if (command == QLatin1String("apply-due")) {
      // The operand count was checked before connecting. Without --branch the value passed is a
      // null string.
      const actions::DueReport report = actions::ApplyDue(gateway, asOf, a.value("--branch"));
      for (const QString& problem : report.problems)
        std::fprintf(stderr, "hx40210-admin: %s\n", qUtf8Printable(problem));
      Say(Tr("%1 personnel actions put into effect", "%1 筆人事異動已生效").arg(report.applied));
      // One problem is enough for status 1, even when other actions were applied; the count has
      // been printed by then, so the output shows both.
      if (!report.problems.isEmpty()) return kExitFailed;
    } else if (command == QLatin1String("pg-roles")) {
      Expect(a, 1, "pg-roles");
      PgRoles(c);
    } else if (command == QLatin1String("pg-login")) {
      PgLogin(c, p.at(1), a.value("--group"), password);
    }
  } catch (...) {
    // A new site's file that did not get its schema is not left behind.
    if (created) {
      // The side files go with the main file, since a stale journal or WAL must not meet a new
      // database of the same name. The error is then passed on unchanged.
      for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        QFile::remove(sqliteFile + QLatin1String(suffix));
    }
    throw;
  }
  return kExitOk;
}

}  // namespace
}  // namespace hx::admin

// Turns each outcome into an exit status and sends error messages to standard error with the
// program's name in front. Parse runs inside the try block because it reports bad options by
// throwing.
int main(int argc, char** argv) {
  using namespace hx::admin;
  try {
    const Arguments a = Parse(argc, argv);
    // Comes before the other work so that the messages that follow use the chosen language. Errors
    // thrown by Parse are raised earlier and do not reflect --lang.
    if (a.has("--lang")) {
      const QString lang = a.value("--lang");
      if (lang == QLatin1String("zh")) {
        SetLanguage(Language::Chinese);
      } else if (lang == QLatin1String("en")) {
        SetLanguage(Language::English);
      } else {
        throw UsageError(Tr("--lang is en or zh", "--lang 須為 en 或 zh"));
      }
    }
    // Answered before Run, so neither a command nor a database is needed.
    if (a.has("--version")) {
      Say(QStringLiteral("hx40210-admin %1 (schema %2)")
              .arg(QStringLiteral(HX_VERSION))
              .arg(hx::schema::kSchemaVersion));
      return kExitOk;
    }
    return Run(a);
  } catch (const UsageError& e) {
    // This handler has to stand before the one for AdminError: UsageError derives from it, and the
    // first matching handler is taken.
    std::fprintf(stderr, "hx40210-admin: %s\n", qUtf8Printable(e.message()));
    std::fprintf(stderr, "%s\n",
                 qUtf8Printable(Tr("(hx40210-admin --help tells more)",
                                   "（hx40210-admin --help 有詳細說明）")));
    return kExitUsage;
  } catch (const AdminError& e) {
    std::fprintf(stderr, "hx40210-admin: %s\n", qUtf8Printable(e.message()));
    return kExitFailed;
  } catch (const hx::DatabaseError& e) {
    // Database errors that no command has translated arrive here. The SQLSTATE is printed beside
    // the message because it identifies the error whatever the language of the text.
    std::fprintf(stderr, "hx40210-admin: %s: %s (%s)\n",
                 qUtf8Printable(Tr("database error", "資料庫錯誤")), qUtf8Printable(e.message()),
                 qUtf8Printable(e.sqlState()));
    return kExitFailed;
  }
}
