#include "export/employee_export.h"

#include "common/dates.h"
#include "data/gateway.h"
#include "data/query_helpers.h"
#include "record/employee_record.h"

#include <QHash>

#include <cstring>

namespace hx::employee {
namespace {

bool IsStatus(const RecordField& f) { return std::strcmp(f.column, "STATUS_CODE") == 0; }

// The employment status in words; the status code is no code table of its own.
QString StatusDescription(const QString& code) {
  if (code == QLatin1String("1")) return QStringLiteral("在籍");
  if (code == QLatin1String("2")) return QStringLiteral("未在籍");
  if (code == QLatin1String("3")) return QStringLiteral("留職停薪");
  return {};
}

// A stored date YYYYMMDD written YYYY/MM/DD, which sorts as text; anything else as stored.
QString GregorianDate(const QString& stored) {
  if (stored.size() != 8) return stored;
  for (const QChar c : stored) {
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return stored;
  }
  return stored.left(4) + u'/' + stored.mid(4, 2) + u'/' + stored.mid(6, 2);
}

// Description of each code of a list: the first slot holding the code, as the form picks it.
QHash<QString, QString> Descriptions(const CodeList& list) {
  QHash<QString, QString> out;
  for (int i = 1; i < list.Codes.size(); ++i) {
    if (!out.contains(list.Codes.at(i))) out.insert(list.Codes.at(i), list.Descriptions.value(i));
  }
  return out;
}

}  // namespace

ExportTable EmployeeExportTable(std::span<const StoredEmployee> employees, const CodeLists& lists,
                                const access::Viewer& viewer) {
  const auto fields = RecordFields();
  ExportTable table;
  // Each header with its column's kind: only the Gregorian form of a date is a date cell.
  const auto column = [&table](const QString& header, ColumnKind kind = ColumnKind::Text) {
    table.headers << header;
    table.kinds.push_back(kind);
  };
  column(KeyLabel());
  for (const RecordField& f : fields) {
    if (f.has(kNotExported)) continue;
    const QString header = f.Label();
    if (f.kind == FieldKind::Code || IsStatus(f)) {
      column(header + QStringLiteral("代碼"));
      column(header);
    } else if (f.kind == FieldKind::RocDate) {
      column(header);
      column(header + QStringLiteral("(西元)"), ColumnKind::GregorianDate);
    } else {
      column(header);
    }
  }

  std::array<QHash<QString, QString>, kCodeTableCount> descriptions;
  for (int t = 0; t < kCodeTableCount; ++t) descriptions[t] = Descriptions(lists[t]);

  table.rows.reserve(employees.size());
  for (const StoredEmployee& e : employees) {
    QStringList row;
    row.reserve(table.headers.size());
    row << e.storedEmpNo;
    for (size_t i = 0; i < fields.size(); ++i) {
      const RecordField& f = fields[i];
      if (f.has(kNotExported)) continue;
      const QString v = i < e.values.size() ? e.values[i] : QString();
      if (f.kind == FieldKind::Code) {
        row << v << (v.isEmpty() ? QString() : descriptions[f.codeTable].value(v));
      } else if (IsStatus(f)) {
        row << v << StatusDescription(v);
      } else if (f.kind == FieldKind::RocDate) {
        row << FormatRocDate(ToRocDate(v)) << GregorianDate(v);
      } else {
        row << viewer.Shown(f.column, v);
      }
    }
    table.rows.push_back(std::move(row));
  }
  return table;
}

std::vector<StoredEmployee> ReadStoredEmployees(Gateway& gateway, const QString& branch,
                                                const QStringList& storedEmpNos) {
  const auto fields = RecordFields();
  QString columns = QStringLiteral("EMP_NO");
  for (const RecordField& f : fields) columns += u',' + QLatin1String(f.column);
  // The whole branch in one reading: far fewer round trips than one look-up per employee.
  const QString sql = QStringLiteral(" Select ") + columns + QStringLiteral(" From HXM01 ") +
                      QStringLiteral(" Where BRANCH='") + DoubledQuotes(branch) +
                      QStringLiteral("' ");
  QHash<QString, StoredEmployee> stored;
  {
    const ResultLease lease(gateway);
    gateway.OpenQuery(sql);
    ResultSet& rs = gateway.SharedResult();
    stored.reserve(rs.recordCount());
    auto text = [&rs](int k) {
      const auto& v = rs.value(k);
      return v ? TrimValue(*v) : QString();
    };
    for (; !rs.eof(); rs.moveNext()) {
      StoredEmployee e;
      e.storedEmpNo = text(0);
      e.values.reserve(fields.size());
      for (size_t k = 0; k < fields.size(); ++k) e.values.push_back(text(static_cast<int>(k) + 1));
      stored.insert(e.storedEmpNo, std::move(e));
    }
  }
  std::vector<StoredEmployee> out;
  out.reserve(static_cast<size_t>(storedEmpNos.size()));
  for (const QString& number : storedEmpNos) {
    const auto it = stored.constFind(number);
    if (it != stored.cend()) out.push_back(*it);
  }
  return out;
}

CodeLists ReadCodeLists(Gateway& gateway) {
  CodeLists lists;
  for (int t = 0; t < kCodeTableCount; ++t) lists[t] = ReadCodeList(gateway, CodeTables()[t]);
  return lists;
}

int ExportEmployees(Gateway& gateway, const QString& branch, const QStringList& storedEmpNos,
                    const QString& path, const Exporter& exporter) {
  const std::vector<StoredEmployee> employees = ReadStoredEmployees(gateway, branch, storedEmpNos);
  const ExportTable table = EmployeeExportTable(employees, ReadCodeLists(gateway), exporter.viewer);
  QStringList exported;
  for (const StoredEmployee& e : employees) exported << e.storedEmpNo;
  access::LogAccess(gateway, exporter.context, access::Action::Exported, exported);
  WriteTable(path, ExportSheetName(), table);
  return static_cast<int>(table.rows.size());
}

QString DefaultExportName(const QString& branch, const QDate& day) {
  QString b = branch;
  // A branch code never names a folder.
  b.replace(u'/', u'_');
  b.replace(u'\\', u'_');
  return QStringLiteral("員工基本資料_%1_%2.xlsx")
      .arg(b, ToRocDate(day.toString(QStringLiteral("yyyyMMdd"))));
}

QString ExportSheetName() { return QStringLiteral("員工基本資料"); }

}  // namespace hx::employee
