#pragma once

#include "data/connection.h"

#include <QString>

#include <vector>

// What hx40210-admin does to a site's database, on SQLite and PostgreSQL. Every operation
// says what it did (or that nothing needed doing) through Say, and throws AdminError or
// DatabaseError when it cannot be done; a failed operation changes nothing (one
// transaction). Running an operation again leaves the same state.
namespace hx::admin {

struct Branch {
  QString code;
  QString name;
  QString zipCode;
  QString address;
  QString phone;
};

// "CODE=NAME" of --branch.
Branch ParseBranchOption(const QString& text);
// A branch file: one branch a line, CODE, NAME and optionally ZIP, ADDRESS, PHONE
// separated by tabs; blank lines and lines starting with '#' are skipped. UTF-8.
std::vector<Branch> ReadBranchFile(const QString& path);

// Creates the schema with the site's rows (programs, groups, code tables, postal codes)
// and `branches`. On a database that has the schema already it adds nothing but missing
// branches (and renames those given with another name), after bringing an older schema up
// to date; the code tables a site has edited stay as they are.
void InitSite(Connection& connection, const std::vector<Branch>& branches);
// The schema brought to this release's version.
void Upgrade(Connection& connection);

void UserAdd(Connection& connection, const QString& id, const QString& name, const QString& branch,
             const QString& email);
void UserRename(Connection& connection, const QString& id, const QString& name);
// The schema has no flag for it: a disabled user keeps the PMC01 row (the audit columns of
// the records name it) but loses every group (PMT03, PMT04) and every account mapped to it
// (PMT06), so nobody can start any program as that user.
void UserDisable(Connection& connection, const QString& id);
void MapAccount(Connection& connection, const QString& account, const QString& id);
void UnmapAccount(Connection& connection, const QString& account, const QString& id);

// Program groups (PMT01) without `authority`; function groups (PMT05) with it: one Y or N
// per function (新增, 修改, 刪除, 查詢, 列印).
void Grant(Connection& connection, const QString& group, const QString& program,
           const QString& authority = {});
void Revoke(Connection& connection, const QString& group, const QString& program, bool functions);
// PMT03 (program groups), or PMT04 with `functions`. The group must have been granted
// something first.
void MemberAdd(Connection& connection, const QString& id, const QString& group, bool functions);
void MemberRemove(Connection& connection, const QString& id, const QString& group, bool functions);

// Who may do what: every user with their accounts, groups, programs and function rights,
// then the groups and what they are granted.
void List(Connection& connection);

}  // namespace hx::admin
