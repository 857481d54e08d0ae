#pragma once

#include <QString>
#include <QStringList>

namespace hx {
class Gateway;
}

namespace hx::employee {

// Codes and descriptions of one drop-down list; slot 0 of both is the empty text and
// list entry k belongs to slot k + 1.
struct CodeList {
  QStringList Codes{QString()};
  QStringList Descriptions{QString()};

  int size() const { return static_cast<int>(Codes.size()) - 1; }
  // Code of list entry `index` (-1: no selection gives the empty slot 0).
  QString codeOf(int index) const;
  // List entry of the first slot holding `code`, -1 when none.
  int firstEntryOf(const QString& code) const;
  // List entry of the last slot holding `code`, -1 when none.
  int lastEntryOf(const QString& code) const;
};

// One code table behind a list; the field it fills (and its caption) is the record's.
struct CodeTable {
  const char* column;      // the table's code column, also the HXM01 column it fills
  const char* table;       // e.g. "HXC01"
  const char* descColumn;  // e.g. "NATI_DESC"
  const char* label;       // clickable caption label, or nullptr for a plain caption
  const char* tooltip;     // caption tooltip, or nullptr
  const char* program;     // companion program under ../EXEFILE/, or nullptr
  bool passStartupArgs;    // the companion gets the four start-up arguments
};

// The seven lists in the order the form loads them.
const CodeTable* CodeTables();
constexpr int kCodeTableCount = 7;

// The employment status (STATUS_CODE) in words: no code table holds it. Codes "1" 在籍,
// "2" 未在籍 and "3" 留職停薪, in that order.
struct StatusCode {
  const char* code;
  const char* description;
};
const StatusCode* StatusCodes();
constexpr int kStatusCodeCount = 3;

// Code-list query of one code table, e.g. (NATI_CODE, NATI_DESC, HXC01).
QString CodeListSql(const QString& codeColumn, const QString& descColumn, const QString& table);

// Reads the table's rows into a fresh CodeList. Throws DatabaseError.
CodeList ReadCodeList(Gateway& gateway, const CodeTable& table);

}  // namespace hx::employee
