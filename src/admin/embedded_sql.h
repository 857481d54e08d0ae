#pragma once

#include <QString>

namespace hx::schema {

// The text of a file of db/ as this program was built with it ("db/schema.sqlite.sql",
// "db/schema.postgresql.sql", "db/roles.postgresql.sql", "db/site-data.sql"); empty for
// any other path.
QString EmbeddedSql(const QString& path);

}  // namespace hx::schema
