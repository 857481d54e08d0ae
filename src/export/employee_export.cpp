#include "export/employee_export.h"

#include "common/atomic_file.h"
#include "common/dates.h"
#include "data/gateway.h"
#include "data/query_helpers.h"
#include "record/employee_record.h"

#include <QByteArrayView>
#include <QHash>

#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>

namespace hx::employee {
namespace {

bool IsStatus(const RecordField& f) { return std::strcmp(f.column, "STATUS_CODE") == 0; }

// The employment status in words; the status code is no code table of its own.
QString StatusDescription(const QString& code) {
  for (int i = 0; i < kStatusCodeCount; ++i) {
    if (code == QLatin1String(StatusCodes()[i].code))
      return QString::fromUtf8(StatusCodes()[i].description);
  }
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

// What the table's columns are read from: EMP_NO and every field, in RecordFields() order.
QString StoredEmployeesSql(const QString& branch) {
  QString columns = QStringLiteral("EMP_NO");
  for (const RecordField& f : RecordFields()) columns += u',' + QLatin1String(f.column);
  return QStringLiteral(" Select ") + columns + QStringLiteral(" From HXM01 ") +
         QStringLiteral(" Where BRANCH='") + DoubledQuotes(branch) + QStringLiteral("' ");
}

// A stored cell as the table holds it (TrimValue of its text, NULL as empty), in UTF-8. A
// text that would not come back byte for byte through QString (invalid UTF-8; a leading
// byte-order mark, which QString::fromUtf8 drops) is taken through QString into `scratch`.
std::string_view StoredText(std::optional<std::string_view> cell, std::string& scratch) {
  if (!cell) return {};
  std::string_view s = *cell;
  const bool ascii =
      std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (!ascii && (s.starts_with("\xEF\xBB\xBF") ||
                 !QByteArrayView(s.data(), static_cast<qsizetype>(s.size())).isValidUtf8())) {
    const QByteArray bytes =
        TrimValue(QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()))).toUtf8();
    scratch.assign(bytes.constData(), static_cast<size_t>(bytes.size()));
    return scratch;
  }
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

std::string Utf8(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

// The CSV file of EmployeeExportTable and WriteCsv, written straight from the result's
// UTF-8: the same bytes without a QString per cell. Returns the rows written.
int ExportCsv(Gateway& gateway, const QString& branch, const QStringList& storedEmpNos,
              const QString& path, const access::AccessContext& context) {
  ResultSet rs;
  {
    const ResultLease lease(gateway);
    gateway.OpenQuery(StoredEmployeesSql(branch));
    rs = std::move(gateway.SharedResult());
  }
  const auto fields = RecordFields();
  if (rs.recordCount() > 0 && rs.columnCount() < static_cast<int>(fields.size()) + 1) {
    rs.utf8(0, static_cast<int>(fields.size()));  // throws as reading the row would
  }
  const CodeLists lists = ReadCodeLists(gateway);
  const ExportTable head = EmployeeExportTable({}, lists);
  std::array<std::unordered_map<std::string, std::string>, kCodeTableCount> descriptions;
  for (int t = 0; t < kCodeTableCount; ++t) {
    const QHash<QString, QString> d = Descriptions(lists[t]);
    for (auto it = d.cbegin(); it != d.cend(); ++it) {
      descriptions[t].emplace(Utf8(it.key()), Utf8(it.value()));
    }
  }
  // Each number's row; the last of equal numbers, as the table's look-up keeps it.
  std::deque<std::string> keptKeys;
  std::unordered_map<std::string_view, int> rowOf;
  rowOf.reserve(static_cast<size_t>(rs.recordCount()));
  std::string scratch;
  for (int r = 0; r < rs.recordCount(); ++r) {
    std::string_view key = StoredText(rs.utf8(r, 0), scratch);
    if (key.data() == scratch.data()) key = keptKeys.emplace_back(scratch);
    rowOf[key] = r;
  }
  // One access row per employee in the file, written before the file: no record leaves the
  // program unrecorded.
  {
    QStringList exported;
    for (const QString& number : storedEmpNos) {
      if (rowOf.count(Utf8(number)) != 0) exported << number;
    }
    access::LogAccess(gateway, context, access::Action::Exported, exported);
  }

  AtomicFile file(path);
  std::string out("\xEF\xBB\xBF");
  {
    QStringList cells;
    for (const QString& h : head.headers) cells << CsvField(h);
    out += Utf8(cells.join(QLatin1Char(',')) + QStringLiteral("\r\n"));
  }
  const auto flush = [&] {
    file.write(QByteArray::fromRawData(out.data(), static_cast<qsizetype>(out.size())));
    out.clear();
  };
  int written = 0;
  std::string shown;
  for (const QString& number : storedEmpNos) {
    // A text with a lone surrogate has no UTF-8 form of its own and equals no stored text.
    if (std::any_of(number.begin(), number.end(), [](QChar c) { return c.isSurrogate(); }) &&
        QString::fromUtf8(number.toUtf8()) != number) {
      continue;
    }
    const auto found = rowOf.find(Utf8(number));
    if (found == rowOf.end()) continue;
    const int r = found->second;
    AppendCsvField(StoredText(rs.utf8(r, 0), scratch), out);
    for (size_t i = 0; i < fields.size(); ++i) {
      const RecordField& f = fields[i];
      if (f.has(kNotExported)) continue;
      const std::string_view v = StoredText(rs.utf8(r, static_cast<int>(i) + 1), scratch);
      out += ',';
      if (f.kind == FieldKind::RocDate) {
        // The ROC form, then the Gregorian one.
        const std::string stored(v);
        shown.clear();
        AppendShownDate(stored, shown);
        AppendCsvField(shown, out);
        out += ',';
        if (stored.size() == 8 && std::all_of(stored.begin(), stored.end(),
                                              [](char c) { return c >= '0' && c <= '9'; })) {
          shown = stored.substr(0, 4) + '/' + stored.substr(4, 2) + '/' + stored.substr(6, 2);
          AppendCsvField(shown, out);
        } else {
          AppendCsvField(stored, out);
        }
        continue;
      }
      AppendCsvField(v, out);
      if (f.kind == FieldKind::Code) {
        out += ',';
        if (!v.empty()) {
          const auto& table = descriptions[static_cast<size_t>(f.codeTable)];
          const auto d = table.find(std::string(v));
          if (d != table.end()) AppendCsvField(d->second, out);
        }
      } else if (IsStatus(f)) {
        out += ',';
        AppendCsvField(v == "1"   ? std::string_view("在籍")
                       : v == "2" ? std::string_view("未在籍")
                       : v == "3" ? std::string_view("留職停薪")
                                  : std::string_view(),
                       out);
      }
    }
    out += "\r\n";
    ++written;
    if (out.size() >= (1 << 16)) flush();
  }
  flush();
  file.commit();
  return written;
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
  // The whole branch in one reading: far fewer round trips than one look-up per employee.
  const QString sql = StoredEmployeesSql(branch);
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
  // The CSV written straight from the stored bytes shows them as stored: only for a viewer
  // who sees every field unmasked.
  if (ExportFormatFor(path) == ExportFormat::Csv && exporter.viewer.reveal) {
    return ExportCsv(gateway, branch, storedEmpNos, path, exporter.context);
  }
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
