#pragma once

#include <QString>

namespace hx {

// True when the engine (ODBC SQL_DBMS_NAME) speaks SQL Server's dialect itself.
bool IsSqlServerDialect(const QString& dbmsName);

// True when `+` must become `||` for the engine: every engine but SQL Server's and
// PostgreSQL, whose schema defines `text + text` as concatenation.
bool NeedsPlusRewrite(const QString& dbmsName);

// Rewrites SQL Server's string `+` operator to `||`, outside string literals ('...'),
// quoted names ("..." and [...]) and comments. Nothing inside a literal changes. A `+`
// with a number literal on either side stays: SQL Server adds there (a text operand is
// converted to the number), so the rewrite must not turn 2 + 3 into '23'.
QString RewritePlusConcat(const QString& sql);

}  // namespace hx
