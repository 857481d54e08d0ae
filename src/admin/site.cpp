/*
 * Administers users, accounts, groups, grants and branches by building SQL text and running it
 * through the schema helpers. The edits to users, mappings, grants and memberships share one path:
 * text checks first, then Change opens a transaction and confirms the schema version, then the
 * body looks at the rows there and inserts, updates, deletes or just reports. InitSite and Upgrade
 * stay off that path because they have to work when the schema is absent or old. No state is kept
 * between calls; the connection is passed in each time. A database needs InitSite before the
 * others will accept it.
 */
#include "admin/site.h"

#include "admin/schema_version.h"
#include "admin/texts.h"
#include "data/database_error.h"

#include <QFile>
#include <QRegularExpression>

#include <map>
#include <set>

namespace hx::admin {
namespace {

using schema::Engine;
using schema::InTransaction;
using schema::Literal;
using schema::Value;

// The widths of the schema's columns, in characters.
constexpr int kIdWidth = 20;
constexpr int kNameWidth = 50;
constexpr int kBranchWidth = 2;
constexpr int kEmailWidth = 200;
constexpr int kAccountWidth = 128;

// The tests run in an order that gives the most exact message: a trailing tab is reported as a
// control character, not as a blank. With `required` false an empty value passes all four tests,
// but a lone space still fails the last one. Length is QString::size(), which counts UTF-16 units,
// so a character outside the basic plane counts as two.
void CheckText(const QString& what, const QString& value, int width, bool required = true) {
  if (required && value.trimmed().isEmpty()) {
    throw AdminError(Tr("%1 is empty", "%1不可空白").arg(what));
  }
  if (value.size() > width) {
    throw AdminError(Tr("%1 \"%2\" is longer than %3 characters", "%1「%2」超過 %3 個字")
                         .arg(what, value)
                         .arg(width));
  }
  for (const QChar c : value) {
    if (c.category() == QChar::Other_Control) {
      throw AdminError(Tr("%1 holds a control character", "%1含有控制字元").arg(what));
    }
  }
  // Inner blanks are allowed. One at either end would make an ID that looks the same in a listing
  // yet does not compare equal to the one meant.
  if (value != value.trimmed()) {
    throw AdminError(
        Tr("%1 \"%2\" begins or ends with a blank", "%1「%2」前後有空白").arg(what, value));
  }
}

// These three are functions, so Tr runs when a message is built and not during static
// initialisation.
QString UserWord() { return Tr("user ID", "使用者代號"); }
QString GroupWord() { return Tr("group", "群組"); }
QString ProgramWord() { return Tr("program", "程式代號"); }

// Meant for SELECT COUNT(*), which yields exactly one row even when nothing matches. The number
// goes through double and is then narrowed to int, so the result must fit an int.
int Count(Connection& c, const QString& sql) { return Value(c, sql).toDouble(); }

// Hands over one complete statement as a one-element list, the same entry point InitSite uses for
// whole scripts.
void Run(Connection& c, const QString& sql) { schema::RunStatements(c, {sql}); }

// Rows a statement changed.
qint64 Changed(Connection& c, const QString& sql) {
  // The count has to be read straight after the statement; another statement in between could
  // replace it on the connection.
  Run(c, sql);
  return c.changedRows();
}

// Version 0 stands for a database without the schema. The second test is for inequality, so a
// database newer than this tool is refused as well as an older one.
void RequireSchema(Connection& c) {
  const int version = schema::InstalledVersion(c);
  if (version == 0) {
    throw AdminError(Tr("the database holds no HX40210 schema: run init-site first",
                        "資料庫裡沒有 HX40210 的資料表：請先執行 init-site"));
  }
  if (version != schema::kSchemaVersion) {
    throw AdminError(Tr("the database's schema is version %1, this tool's %2: run upgrade first",
                        "資料庫結構版本為 %1，本工具為 %2：請先執行 upgrade")
                         .arg(version)
                         .arg(schema::kSchemaVersion));
  }
}

// Checks the text before the lookup, so callers such as UserRename and UserDisable need no
// separate CheckText for the ID. Call it inside Change, where PMC01 is known to be there.
void RequireUser(Connection& c, const QString& id) {
  CheckText(UserWord(), id, kIdWidth);
  if (Count(c, QStringLiteral("SELECT COUNT(*) FROM PMC01 WHERE USER_ID = %1").arg(Literal(id))) ==
      0) {
    throw AdminError(Tr("there is no user %1", "沒有使用者 %1").arg(id));
  }
}

void RequireBranch(Connection& c, const QString& branch) {
  CheckText(Tr("branch", "分公司代號"), branch, kBranchWidth);
  if (Count(c,
            QStringLiteral("SELECT COUNT(*) FROM HXM00 WHERE BRANCH = %1").arg(Literal(branch))) ==
      0) {
    throw AdminError(Tr("there is no branch %1", "沒有分公司 %1").arg(branch));
  }
}

// Grant depends on this to keep misspelt programs out of PMT01 and PMT05. Revoke does not call it,
// so a grant of a program that is no longer in FNC01 can still be taken away.
void RequireProgram(Connection& c, const QString& program) {
  CheckText(ProgramWord(), program, kIdWidth);
  if (Count(
          c,
          QStringLiteral("SELECT COUNT(*) FROM FNC01 WHERE PROG_ID = %1").arg(Literal(program))) ==
      0) {
    throw AdminError(Tr("there is no program %1 (FNC01)", "沒有程式 %1（FNC01）").arg(program));
  }
}

// Inside a transaction, after the schema was checked.
template <typename F>
void Change(Connection& c, F&& body) {
  // The version check shares the transaction with the writes that rely on it. A `return` in a body
  // leaves only that lambda, and the transaction then ends normally; an exception is what makes
  // the operation fail.
  InTransaction(c, [&] {
    RequireSchema(c);
    body();
  });
}

// Branches are handled in list order and each lookup sees the rows written before it. Given
// A=North and then A=South, the first inserts the row and the second renames it to South. Must run
// in a transaction opened by the caller, with names already checked by CheckBranch.
void PutBranches(Connection& c, const std::vector<Branch>& branches) {
  for (const Branch& b : branches) {
    const auto rows = schema::Rows(
        c, QStringLiteral("SELECT BRANCH_NAME FROM HXM00 WHERE BRANCH = %1").arg(Literal(b.code)));
    if (rows.empty()) {
      Run(c, QStringLiteral("INSERT INTO HXM00 (BRANCH, BRANCH_NAME, ZIP_CODE, ADDR, TEL) VALUES "
                            "(%1, %2, %3, %4, %5)")
                 .arg(Literal(b.code), Literal(b.name), Literal(b.zipCode), Literal(b.address),
                      Literal(b.phone)));
      Say(Tr("branch %1 %2 added", "已新增分公司 %1 %2").arg(b.code, b.name));
    } else if (rows.front().front().value_or(QString()) != b.name) {
      // Only the name of an existing branch is updated. A postal code, address or phone given for
      // it is not written, so details already stored stay. A NULL name reads as empty and
      // therefore differs from any checked name.
      Run(c, QStringLiteral("UPDATE HXM00 SET BRANCH_NAME = %1 WHERE BRANCH = %2")
                 .arg(Literal(b.name), Literal(b.code)));
      Say(Tr("branch %1 renamed %2", "分公司 %1 已改名為 %2").arg(b.code, b.name));
    }
  }
}

// Code and name are required, the other three may be empty. Both ParseBranchOption and
// ReadBranchFile call this before handing out a Branch; InitSite and PutBranches do not repeat it.
void CheckBranch(const Branch& b) {
  CheckText(Tr("branch", "分公司代號"), b.code, kBranchWidth);
  CheckText(Tr("branch name", "分公司名稱"), b.name, kNameWidth);
  CheckText(Tr("postal code", "郵遞區號"), b.zipCode, 10, false);
  CheckText(Tr("address", "地址"), b.address, 255, false);
  CheckText(Tr("phone", "電話"), b.phone, 30, false);
}

}  // namespace

Branch ParseBranchOption(const QString& text) {
  const qsizetype eq = text.indexOf(QLatin1Char('='));
  // indexOf gives -1 when there is no '=' and 0 when the code before it is empty; both are refused
  // here. An empty name gets through and is caught by CheckBranch.
  if (eq <= 0) {
    throw AdminError(
        Tr("--branch takes CODE=NAME, not \"%1\"", "--branch 的格式是 代號=名稱，不是「%1」")
            .arg(text));
  }
  // The split is at the first '=' and later ones belong to the name: "A=B=C" gives code "A" and
  // name "B=C".
  Branch b{text.left(eq), text.mid(eq + 1), {}, {}, {}};
  CheckBranch(b);
  return b;
}

std::vector<Branch> ReadBranchFile(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) {
    throw AdminError(Tr("cannot read %1: %2", "無法讀取 %1：%2").arg(path, f.errorString()));
  }
  std::vector<Branch> branches;
  int lineNo = 0;
  // Splitting on the line feed alone leaves a carriage return at the end of lines from Windows
  // files, which is cut off below; CheckText would otherwise reject it as a control character. A
  // final newline yields one last empty line, which is skipped.
  for (QString line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
    // Counted before blank and comment lines are skipped, so the number in the error matches what
    // an editor shows.
    ++lineNo;
    if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
    if (line.trimmed().isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
    const QStringList fields = line.split(QLatin1Char('\t'));
    if (fields.size() < 2 || fields.size() > 5) {
      throw AdminError(Tr("%1, line %2: a branch is CODE<tab>NAME[<tab>ZIP<tab>ADDRESS<tab>PHONE]",
                          "%1 第 %2 行：每行是 代號<tab>名稱[<tab>郵遞區號<tab>地址<tab>電話]")
                           .arg(path)
                           .arg(lineNo));
    }
    // QStringList::value returns an empty string past the end, so a line with only code and name
    // fills the other three fields with empty text.
    Branch b{fields.value(0), fields.value(1), fields.value(2), fields.value(3), fields.value(4)};
    CheckBranch(b);
    branches.push_back(b);
  }
  return branches;
}

// Takes one of two routes according to the installed version: an existing schema is upgraded and
// its branches completed, a missing one is created together with its data. Change cannot be used
// here, as it demands a schema of the current version from the start.
void InitSite(Connection& c, const std::vector<Branch>& branches) {
  const Engine engine = schema::EngineOf(c);
  // Refused before anything is read or written, since there are embedded schema scripts for these
  // two engines only.
  if (engine == Engine::Other) {
    throw AdminError(Tr("init-site works on SQLite and PostgreSQL, not on %1",
                        "init-site 只能用於 SQLite 與 PostgreSQL，不能用於 %1")
                         .arg(c.dbmsName()));
  }
  if (schema::InstalledVersion(c) != 0) {
    // The upgrade comes first so that PutBranches works on tables of the current version. It is a
    // separate step from the transaction that follows.
    const schema::UpgradeResult upgraded = schema::UpgradeSchema(c);
    if (upgraded.changed()) {
      Say(Tr("schema upgraded from version %1 to %2", "資料庫結構已由版本 %1 升級為 %2")
              .arg(upgraded.from)
              .arg(upgraded.to));
    }
    InTransaction(c, [&] { PutBranches(c, branches); });
    // Checked after the insertions because an empty `branches` is fine on a site that has some
    // already. A count of 0 here means none was stored and none was given.
    if (Count(c, QStringLiteral("SELECT COUNT(*) FROM HXM00")) == 0) {
      throw AdminError(Tr("the site has no branch: give one with --branch CODE=NAME",
                          "資料庫沒有任何分公司：請以 --branch 代號=名稱 指定"));
    }
    Say(Tr("the site's schema is in place (version %1)", "資料庫結構已就緒（版本 %1）")
            .arg(schema::kSchemaVersion));
    return;
  }
  // On a new site the missing branch is found before the transaction starts, so no table is
  // created for it.
  if (branches.empty()) {
    throw AdminError(
        Tr("a new site needs at least one branch: --branch CODE=NAME or --branches FILE",
           "新資料庫至少要有一個分公司：--branch 代號=名稱 或 --branches 檔案"));
  }
  InTransaction(c, [&] {
    // Repeats the test made above, which ran outside this transaction. Another program may have
    // created the schema in between, and the scripts below expect to find none.
    if (schema::InstalledVersion(c) != 0) {
      throw AdminError(Tr("another program created the schema meanwhile: run init-site again",
                          "另一個程式剛建立了資料庫結構：請再執行一次 init-site"));
    }
    if (engine == Engine::PostgreSql) {
      // The group roles first: the schema grants them its tables.
      schema::RunStatements(c,
                            schema::EmbeddedStatements(QStringLiteral("db/roles.postgresql.sql")));
      schema::RunStatements(c,
                            schema::EmbeddedStatements(QStringLiteral("db/schema.postgresql.sql")));
    } else {
      schema::RunStatements(c, schema::EmbeddedStatements(QStringLiteral("db/schema.sqlite.sql")));
    }
    // The order matters: the data script needs the tables just created, and PutBranches queries
    // HXM00 and so has to come after the schema script.
    schema::RunStatements(c, schema::EmbeddedStatements(QStringLiteral("db/site-data.sql")));
    PutBranches(c, branches);
  });
  // Reported once the transaction has ended, with the program and postal code counts read back
  // from the tables.
  Say(Tr("site created: schema version %1, %2 programs, %3 postal codes",
         "已建立資料庫：結構版本 %1，%2 個程式，%3 個郵遞區號")
          .arg(schema::kSchemaVersion)
          .arg(Count(c, QStringLiteral("SELECT COUNT(*) FROM FNC01")))
          .arg(Count(c, QStringLiteral("SELECT COUNT(*) FROM HXC11"))));
}

// Does not go through RequireSchema, which would reject the very databases this is for.
void Upgrade(Connection& c) {
  const schema::UpgradeResult r = schema::UpgradeSchema(c);
  if (r.changed()) {
    Say(Tr("schema upgraded from version %1 to %2", "資料庫結構已由版本 %1 升級為 %2")
            .arg(r.from)
            .arg(r.to));
  } else {
    Say(Tr("schema already at version %1", "資料庫結構已是版本 %1").arg(r.to));
  }
}

void UserAdd(Connection& c, const QString& id, const QString& name, const QString& branch,
             const QString& email) {
  CheckText(UserWord(), id, kIdWidth);
  CheckText(Tr("name", "姓名"), name, kNameWidth);
  CheckText(Tr("e-mail", "電子郵件"), email, kEmailWidth, false);
  // The ID, name and e-mail were checked before the transaction opens; the branch is checked
  // inside, since RequireBranch tests both its text and its presence in HXM00.
  Change(c, [&] {
    RequireBranch(c, branch);
    const auto rows = schema::Rows(
        c, QStringLiteral("SELECT USER_NAME, BRANCH, EMAIL FROM PMC01 WHERE USER_ID = %1")
               .arg(Literal(id)));
    if (!rows.empty()) {
      const QString oldName = rows[0][0].value_or(QString());
      const QString oldBranch = rows[0][1].value_or(QString());
      const QString oldEmail = rows[0][2].value_or(QString());
      // An empty e-mail means "not given" and matches whatever is stored. If the row holds
      // a@example, repeating the command without an e-mail reports that the user exists, while
      // giving b@example ends in the error below. Existing rows are never altered here.
      if (oldName == name && oldBranch == branch && (email.isEmpty() || email == oldEmail)) {
        Say(Tr("user %1 %2 exists already", "使用者 %1 %2 已存在").arg(id, name));
        return;
      }
      throw AdminError(
          Tr("user %1 exists already as %2 of branch %3 (user rename changes the name)",
             "使用者 %1 已存在：%2，分公司 %3（改名請用 user rename）")
              .arg(id, oldName, oldBranch));
    }
    Run(c, QStringLiteral("INSERT INTO PMC01 (USER_ID, USER_NAME, BRANCH, EMAIL) VALUES "
                          "(%1, %2, %3, %4)")
               .arg(Literal(id), Literal(name), Literal(branch), Literal(email)));
    Say(Tr("user %1 %2 added to branch %3", "已新增使用者 %1 %2（分公司 %3）")
            .arg(id, name, branch));
  });
}

void UserRename(Connection& c, const QString& id, const QString& name) {
  CheckText(Tr("name", "姓名"), name, kNameWidth);
  Change(c, [&] {
    RequireUser(c, id);
    // The WHERE clause leaves out a row that has this name already, because both engines count a
    // row as changed even when the new value equals the old. The IS NULL part is needed since NULL
    // <> 'x' is not true in SQL, so a user without a name would otherwise be skipped. RequireUser
    // has ruled out a missing user, so 0 can only mean the name is the same.
    if (Changed(c, QStringLiteral("UPDATE PMC01 SET USER_NAME = %1 WHERE USER_ID = %2 AND "
                                  "(USER_NAME IS NULL OR USER_NAME <> %1)")
                       .arg(Literal(name), Literal(id))) == 0) {
      Say(Tr("user %1 is named %2 already", "使用者 %1 的姓名已是 %2").arg(id, name));
    } else {
      Say(Tr("user %1 renamed %2", "使用者 %1 已改名為 %2").arg(id, name));
    }
  });
}

void UserDisable(Connection& c, const QString& id) {
  Change(c, [&] {
    RequireUser(c, id);
    // Appended with + to each DELETE and not passed through arg(), so a percent sign in the ID
    // cannot be taken for a placeholder.
    const QString where = QStringLiteral(" WHERE USER_ID = %1").arg(Literal(id));
    const qint64 groups = Changed(c, QStringLiteral("DELETE FROM PMT03") + where);
    const qint64 functions = Changed(c, QStringLiteral("DELETE FROM PMT04") + where);
    const qint64 accounts = Changed(c, QStringLiteral("DELETE FROM PMT06") + where);
    // Having no group and no account is the same test List uses for its "(disabled)" mark. A user
    // just created by UserAdd meets it too, until given a group or an account.
    if (groups + functions + accounts == 0) {
      Say(Tr("user %1 is disabled already (no group, no account)",
             "使用者 %1 已停用（沒有群組，也沒有對應帳號）")
              .arg(id));
    } else {
      Say(Tr("user %1 disabled: %2 program groups, %3 function groups and %4 accounts removed",
             "使用者 %1 已停用：移除 %2 個程式群組、%3 個功能群組、%4 個帳號對應")
              .arg(id)
              .arg(groups)
              .arg(functions)
              .arg(accounts));
    }
  });
}

void MapAccount(Connection& c, const QString& account, const QString& id) {
  CheckText(Tr("account", "帳號"), account, kAccountWidth);
  Change(c, [&] {
    RequireUser(c, id);
    // The test is on the pair. A mapping of the same account to a different user does not count as
    // a match here, and this function neither changes nor removes it.
    if (Count(c, QStringLiteral("SELECT COUNT(*) FROM PMT06 WHERE LOGIN_NAME = %1 AND USER_ID = %2")
                     .arg(Literal(account), Literal(id))) > 0) {
      Say(Tr("account %1 is mapped to user %2 already", "帳號 %1 已對應到使用者 %2")
              .arg(account, id));
      return;
    }
    Run(c, QStringLiteral("INSERT INTO PMT06 (LOGIN_NAME, USER_ID) VALUES (%1, %2)")
               .arg(Literal(account), Literal(id)));
    Say(Tr("account %1 mapped to user %2", "帳號 %1 已對應到使用者 %2").arg(account, id));
  });
}

// Checks only the text and does not require the user to exist, so the stray mappings List prints
// at its end can be removed with it.
void UnmapAccount(Connection& c, const QString& account, const QString& id) {
  CheckText(Tr("account", "帳號"), account, kAccountWidth);
  CheckText(UserWord(), id, kIdWidth);
  Change(c, [&] {
    if (Changed(c, QStringLiteral("DELETE FROM PMT06 WHERE LOGIN_NAME = %1 AND USER_ID = %2")
                       .arg(Literal(account), Literal(id))) == 0) {
      Say(Tr("account %1 is not mapped to user %2", "帳號 %1 並未對應到使用者 %2")
              .arg(account, id));
    } else {
      Say(Tr("account %1 no longer mapped to user %2", "帳號 %1 已不再對應到使用者 %2")
              .arg(account, id));
    }
  });
}

// An empty `authority` selects the program groups in PMT01, anything else the function groups in
// PMT05. The same group name may be used in both, and a grant in one has no effect on the other.
void Grant(Connection& c, const QString& group, const QString& program, const QString& authority) {
  CheckText(GroupWord(), group, kIdWidth);
  // Flags are positional, in the order the message gives: YYNYY allows everything but the third
  // function, 刪除. Lower-case letters and separators are refused. From 1 to 20 flags are accepted,
  // so a string shorter than the list of functions is valid.
  if (!authority.isEmpty() &&
      !QRegularExpression(QStringLiteral("^[YN]{1,20}$")).match(authority).hasMatch()) {
    throw AdminError(Tr("function rights are Y or N per function (新增, 修改, 刪除, 查詢, 列印), "
                        "e.g. YYNYY; not \"%1\"",
                        "功能權限是每個功能一個 Y 或 N（新增、修改、刪除、查詢、列印），例如 "
                        "YYNYY；不是「%1」")
                         .arg(authority));
  }
  Change(c, [&] {
    RequireProgram(c, program);
    // Begins with the group's value and not a column name, because PMT01 calls that column
    // GROUP_ID and PMT05 calls it GP_ID. Each statement that uses it must therefore end in "column
    // = ".
    const QString key = QStringLiteral("%1 AND PROG_ID = %2").arg(Literal(group), Literal(program));
    if (authority.isEmpty()) {
      if (Count(c, QStringLiteral("SELECT COUNT(*) FROM PMT01 WHERE GROUP_ID = ") + key) > 0) {
        Say(Tr("group %1 has program %2 already", "群組 %1 已有程式 %2").arg(group, program));
        return;
      }
      Run(c, QStringLiteral("INSERT INTO PMT01 (GROUP_ID, PROG_ID) VALUES (%1, %2)")
                 .arg(Literal(group), Literal(program)));
      Say(Tr("group %1 granted program %2", "群組 %1 已授權程式 %2").arg(group, program));
      return;
    }
    const auto rows =
        schema::Rows(c, QStringLiteral("SELECT AUTHORITY FROM PMT05 WHERE GP_ID = ") + key);
    if (!rows.empty() && rows[0][0].value_or(QString()) == authority) {
      Say(Tr("function group %1 has %2 on %3 already", "功能群組 %1 對 %3 已是 %2")
              .arg(group, authority, program));
      return;
    }
    // A new grant replaces the old flags as a whole and does not merge them: YYNNN followed by
    // NNNYN leaves NNNYN.
    if (rows.empty()) {
      Run(c, QStringLiteral("INSERT INTO PMT05 (GP_ID, PROG_ID, AUTHORITY) VALUES (%1, %2, %3)")
                 .arg(Literal(group), Literal(program), Literal(authority)));
    } else {
      // Here arg() fills in the flags before `key` is appended, so the group and program text is
      // never scanned for placeholders.
      Run(c,
          QStringLiteral("UPDATE PMT05 SET AUTHORITY = %1 WHERE GP_ID = ").arg(Literal(authority)) +
              key);
    }
    Say(Tr("function group %1 granted %2 on %3", "功能群組 %1 對 %3 的權限設為 %2")
            .arg(group, authority, program));
  });
}

// Removes the grant only. Members stay in PMT03 or PMT04 even when the group loses its last grant,
// and they regain access if it is granted something again.
void Revoke(Connection& c, const QString& group, const QString& program, bool functions) {
  CheckText(GroupWord(), group, kIdWidth);
  CheckText(ProgramWord(), program, kIdWidth);
  Change(c, [&] {
    const QString sql =
        functions ? QStringLiteral("DELETE FROM PMT05 WHERE GP_ID = %1 AND PROG_ID = %2")
                  : QStringLiteral("DELETE FROM PMT01 WHERE GROUP_ID = %1 AND PROG_ID = %2");
    if (Changed(c, sql.arg(Literal(group), Literal(program))) == 0) {
      Say(Tr("group %1 has no grant of %2", "群組 %1 沒有 %2 的授權").arg(group, program));
    } else {
      Say(Tr("group %1 no longer granted %2", "群組 %1 已取消 %2 的授權").arg(group, program));
    }
  });
}

void MemberAdd(Connection& c, const QString& id, const QString& group, bool functions) {
  CheckText(GroupWord(), group, kIdWidth);
  Change(c, [&] {
    RequireUser(c, id);
    const QString grants = functions
                               ? QStringLiteral("SELECT COUNT(*) FROM PMT05 WHERE GP_ID = %1")
                               : QStringLiteral("SELECT COUNT(*) FROM PMT01 WHERE GROUP_ID = %1");
    // A group is known here only through its grants, so this count serves as the test that it
    // exists. It stops a mistyped group name from gaining a member.
    if (Count(c, grants.arg(Literal(group))) == 0) {
      throw AdminError(
          functions ? Tr("function group %1 has no rights: grant it some first "
                         "(grant %1 PROGRAM --functions YYNYY)",
                         "功能群組 %1 沒有任何權限：請先授權（grant %1 程式 --functions YYNYY）")
                          .arg(group)
                    : Tr("group %1 has no program: grant it one first (grant %1 PROGRAM)",
                         "群組 %1 沒有任何程式：請先授權（grant %1 程式）")
                          .arg(group));
    }
    // Table and column names cannot be quoted as values, so they come from these fixed strings;
    // the group and the user ID go through Literal. The four-argument arg() substitutes in one
    // pass, so a percent sign in a value is left alone.
    const QString table = functions ? QStringLiteral("PMT04") : QStringLiteral("PMT03");
    const QString column = functions ? QStringLiteral("GP_ID") : QStringLiteral("GROUP_ID");
    if (Count(c, QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 = %3 AND USER_ID = %4")
                     .arg(table, column, Literal(group), Literal(id))) > 0) {
      Say(Tr("user %1 is in group %2 already", "使用者 %1 已在群組 %2").arg(id, group));
      return;
    }
    Run(c, QStringLiteral("INSERT INTO %1 (%2, USER_ID) VALUES (%3, %4)")
               .arg(table, column, Literal(group), Literal(id)));
    Say(Tr("user %1 added to group %2", "使用者 %1 已加入群組 %2").arg(id, group));
  });
}

// Does not ask for the user in PMC01 or for any grant of the group, so a membership left behind by
// either can still be removed.
void MemberRemove(Connection& c, const QString& id, const QString& group, bool functions) {
  CheckText(UserWord(), id, kIdWidth);
  CheckText(GroupWord(), group, kIdWidth);
  Change(c, [&] {
    const QString sql =
        functions ? QStringLiteral("DELETE FROM PMT04 WHERE GP_ID = %1 AND USER_ID = %2")
                  : QStringLiteral("DELETE FROM PMT03 WHERE GROUP_ID = %1 AND USER_ID = %2");
    if (Changed(c, sql.arg(Literal(group), Literal(id))) == 0) {
      Say(Tr("user %1 is not in group %2", "使用者 %1 不在群組 %2").arg(id, group));
    } else {
      Say(Tr("user %1 removed from group %2", "使用者 %1 已退出群組 %2").arg(id, group));
    }
  });
}

// Reads the relation tables into maps first, then walks the users and looks up each one's entries,
// which avoids a set of queries per user. It writes nothing and opens no transaction of its own.
void List(Connection& c) {
  RequireSchema(c);
  using Names = std::map<QString, std::set<QString>>;
  // The query must select the owner first and the item second. The set drops duplicates and sorts
  // the items, which keeps the output in a steady order; NULL becomes an empty string.
  auto pairs = [&](const QString& sql) {
    Names m;
    for (const auto& row : schema::Rows(c, sql)) {
      m[row[0].value_or(QString())].insert(row[1].value_or(QString()));
    }
    return m;
  };
  const Names accounts = pairs(QStringLiteral("SELECT USER_ID, LOGIN_NAME FROM PMT06"));
  const Names groups = pairs(QStringLiteral("SELECT USER_ID, GROUP_ID FROM PMT03"));
  const Names functionGroups = pairs(QStringLiteral("SELECT USER_ID, GP_ID FROM PMT04"));
  const Names groupPrograms = pairs(QStringLiteral("SELECT GROUP_ID, PROG_ID FROM PMT01"));
  std::map<QString, std::map<QString, QString>> rights;  // function group -> program -> flags
  for (const auto& row :
       schema::Rows(c, QStringLiteral("SELECT GP_ID, PROG_ID, AUTHORITY FROM PMT05"))) {
    rights[row[0].value_or(QString())][row[1].value_or(QString())] = row[2].value_or(QString());
  }
  auto joined = [](const std::set<QString>& items) {
    QStringList l(items.begin(), items.end());
    return l.isEmpty() ? QStringLiteral("-") : l.join(QLatin1Char(' '));
  };
  // Returns a copy, since a missing key has no stored set to refer to. A user without entries
  // simply gets an empty one.
  auto of = [](const Names& m, const QString& key) {
    const auto it = m.find(key);
    return it == m.end() ? std::set<QString>() : it->second;
  };

  Say(Tr("Users", "使用者"));
  for (const auto& row : schema::Rows(
           c, QStringLiteral("SELECT USER_ID, USER_NAME, BRANCH FROM PMC01 ORDER BY USER_ID"))) {
    const QString id = row[0].value_or(QString());
    const std::set<QString> userGroups = of(groups, id);
    const std::set<QString> userFunctionGroups = of(functionGroups, id);
    const std::set<QString> userAccounts = of(accounts, id);
    std::set<QString> programs;
    // A program granted through several groups appears once, as the set takes the union.
    for (const QString& g : userGroups) {
      const std::set<QString> p = of(groupPrograms, g);
      programs.insert(p.begin(), p.end());
    }
    // The rights a user has on a program: each function allowed by any of their groups, as
    // the program merges them.
    std::map<QString, QString> merged;
    for (const QString& g : userFunctionGroups) {
      const auto it = rights.find(g);
      // A group can have members and no rights left after Revoke; it then adds nothing to the
      // user's functions.
      if (it == rights.end()) continue;
      for (const auto& [program, flags] : it->second) {
        QString& m = merged[program];
        // Flag strings may differ in length, and a missing position counts as N. Padding first
        // also keeps m[i] in range below. Merging YN and then NNY: the empty string becomes NN,
        // then YN; the second pads it to YNN and sets the third, giving YNY. An N never clears a
        // Y.
        if (m.size() < flags.size()) m = m.leftJustified(flags.size(), QLatin1Char('N'));
        for (qsizetype i = 0; i < flags.size(); ++i) {
          if (flags.at(i) == QLatin1Char('Y')) m[i] = QLatin1Char('Y');
        }
      }
    }
    QStringList functionText;
    for (const auto& [program, flags] : merged) functionText << program + QLatin1Char(' ') + flags;
    const bool disabled = userGroups.empty() && userFunctionGroups.empty() && userAccounts.empty();
    Say(QStringLiteral("  %1  %2  %3 %4%5")
            .arg(id, row[1].value_or(QString()), Tr("branch", "分公司"), row[2].value_or(QString()),
                 disabled ? Tr("  (disabled)", "  （已停用）") : QString()));
    Say(QStringLiteral("    %1 %2")
            .arg(Tr("accounts:       ", "帳號：        "), joined(userAccounts)));
    Say(QStringLiteral("    %1 %2")
            .arg(Tr("groups:         ", "程式群組：    "), joined(userGroups)));
    Say(QStringLiteral("    %1 %2")
            .arg(Tr("programs:       ", "可用程式：    "), joined(programs)));
    Say(QStringLiteral("    %1 %2")
            .arg(Tr("function groups:", "功能群組：    "), joined(userFunctionGroups)));
    Say(QStringLiteral("    %1 %2")
            .arg(Tr("functions:      ", "功能權限：    "),
                 functionText.isEmpty() ? QStringLiteral("-")
                                        : functionText.join(QStringLiteral(", "))));
  }
  Say(Tr("Program groups", "程式群組"));
  // Built from the grants, so a group that has members but no program is missing here, though it
  // still shows under its users.
  for (const auto& [group, programs] : groupPrograms) {
    Say(QStringLiteral("  %1: %2").arg(group, joined(programs)));
  }
  Say(Tr("Function groups (新增 修改 刪除 查詢 列印 顯示個資)",
         "功能群組（新增 修改 刪除 查詢 列印 顯示個資）"));
  for (const auto& [group, programs] : rights) {
    QStringList items;
    for (const auto& [program, flags] : programs) items << program + QLatin1Char(' ') + flags;
    Say(QStringLiteral("  %1: %2").arg(group, items.join(QStringLiteral(", "))));
  }
  // Accounts mapped to a user the table does not hold: the start-up would refuse them.
  QStringList stray;
  for (const auto& row : schema::Rows(c, QStringLiteral("SELECT LOGIN_NAME, USER_ID FROM PMT06 "
                                                        "WHERE USER_ID NOT IN (SELECT USER_ID FROM "
                                                        "PMC01) ORDER BY LOGIN_NAME, USER_ID"))) {
    // Printed as account -> user ID, the two values UnmapAccount needs to delete the row.
    stray << row[0].value_or(QString()) + QStringLiteral(" -> ") + row[1].value_or(QString());
  }
  if (!stray.isEmpty()) {
    Say(Tr("Accounts mapped to no known user: ", "對應到不存在使用者的帳號：") +
        stray.join(QStringLiteral(", ")));
  }
}

}  // namespace hx::admin
