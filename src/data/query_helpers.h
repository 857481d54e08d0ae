#pragma once

#include "common/text_helpers.h"

#include <QString>

#include <optional>
#include <vector>

namespace hx {

class Gateway;

// Number spelled by the longest leading part of the value, blanks and commas removed; else 0.
double NumberValue(const QString& value);
// Plain decimal text of a number, as the field values and literals write it.
QString NumberText(double value);

// `text` with every single quote written twice, for splicing between single quotes.
QString DoubledQuotes(const QString& text);

// SQL literal: type 0 text (trimmed, quotes doubled), type 1 number; both between quotes.
// Another type sets ErrorFlag to "Y" and returns an empty text.
QString SqlLiteral(const QString& value, int type = 0, QString* accumulator = nullptr,
                   const QString& quote = QStringLiteral("'"));

// First column of the last row whose first column is not null; empty when none.
QString QueryValue(Gateway& gateway, const QString& sql);

// Re-joins the items of `list` split at `delimiter` with `joiner`; returns items - 1.
// Without `output` the list itself is replaced.
qint16 JoinTokens(QString& list, const QString& delimiter, const QString& joiner,
                  QString* output = nullptr);

// [field 1..N][row 0..R-1]; index 0 of the first dimension is never filled.
using LookupGrid = std::vector<std::vector<QString>>;

// The statements the look-ups run; empty when the table or the field list is missing.
QString LookupValuesSql(const QString& fields, const QString& table,
                        const std::optional<QString>& criteria = std::nullopt,
                        const std::optional<QString>& values = std::nullopt,
                        const QString& separator = QStringLiteral(";"));
QString LookupRowsSql(const QString& fields, const QString& table,
                      const std::optional<QString>& criteria = std::nullopt,
                      const std::optional<QString>& values = std::nullopt,
                      const QString& separator = QStringLiteral(";"));

// Values of the fields over all rows, each preceded by the separator, without the first.
// A missing table or field list returns the prompt text instead, running nothing.
QString LookupValues(Gateway& gateway, const QString& fields, const QString& table,
                     const std::optional<QString>& criteria = std::nullopt,
                     const std::optional<QString>& values = std::nullopt,
                     const QString& separator = QStringLiteral(";"));

// Rows into `out`; true when at least one row came back.
bool LookupRows(Gateway& gateway, const QString& fields, const QString& table, LookupGrid& out,
                const std::optional<QString>& criteria = std::nullopt,
                const std::optional<QString>& values = std::nullopt,
                const QString& separator = QStringLiteral(";"));

}  // namespace hx
