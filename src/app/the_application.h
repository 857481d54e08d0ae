#pragma once

#include "data/connection.h"
#include "data/gateway.h"

#include <QString>
#include <QStringList>

namespace hx {

// The suite's session object for its quoted command-line convention.
class theApplication {
 public:
  // `argumentText`: the process's arguments as the caller meant them; see QuotedArgumentText.
  explicit theApplication(const QString& argumentText);

  const QString& UserID() const { return userId_; }
  const QString& UserName() const { return userName_; }
  const QString& CorpNo() const { return corpNo_; }
  const QString& CorpDesc() const { return corpDesc_; }
  const QString& Connect() const { return connect_; }
  const QString& Para1() const { return para1_; }
  const QString& Para2() const { return para2_; }
  // Passed on only inside rptRmtConn(); never logged or shown.
  const QString& PASSWORD() const { return password_; }

  // Function permission flags of the user's groups for `programCode`, merged.
  QString GetUserProgPermit(Gateway& gateway, const QString& programCode) const;
  // The report connection string for the connection `handle` (none: nullptr), ODBC or
  // native alike.
  QString rptRmtConn(const Connection* handle) const;
  // SQL_DATA_SOURCE_NAME of `handle`.
  static QString GetDataSourceName(const Connection* handle);

  // Items 1..n of `argumentText` (item 0 is the empty text).
  static QStringList ParseQuotedArgs(const QString& argumentText);

 private:
  QString userId_, userName_, corpNo_, corpDesc_, connect_, para1_, para2_, password_;
};

// Function permission flags of `userId`'s groups for `programCode`, merged: what
// theApplication::GetUserProgPermit returns.
QString UserProgPermit(Gateway& gateway, const QString& userId, const QString& programCode);

// SQL_DATABASE_NAME of `handle`.
QString GetDatabaseName(const Connection* handle);

// The argument text rebuilt from the process's arguments: an argument that is empty or
// holds a blank is enclosed in double quotes.
QString QuotedArgumentText(const QStringList& arguments);

}  // namespace hx
