#pragma once

#include <QString>
#include <QStringList>

namespace hx::schema {

// The statements of an SQL script in order, each without its closing ';' and with the
// comments and blank lines before it dropped. A ';' inside a quoted text or name, a
// comment, or a dollar-quoted body (PostgreSQL's $$ ... $$, $tag$ ... $tag$) does not end
// a statement.
QStringList SplitSqlScript(const QString& script);

}  // namespace hx::schema
