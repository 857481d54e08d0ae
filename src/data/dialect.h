#pragma once

#include <QString>

namespace hx {

// True when the engine (ODBC SQL_DBMS_NAME) speaks SQL Server's dialect itself.
bool IsSqlServerDialect(const QString& dbmsName);

// Rewrites SQL Server's string `+` operator to `||`, outside string literals ('...'),
// quoted names ("..." and [...]) and comments. Nothing inside a literal changes.
QString RewritePlusConcat(const QString& sql);

}  // namespace hx
