#include "data/sqlite_connection.h"

#include "data/database_error.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <sqlext.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string_view>

namespace hx::sqlite {
namespace {

// SQLite's own wording, with its result code after it, as the ODBC driver shows errors.
[[noreturn]] void Fail(sqlite3* db, int rc) {
  const int code = rc & 0xff;
  const char* text = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code);
  throw DatabaseError(QStringLiteral("HY000"), code,
                      QString::fromUtf8(text) + QStringLiteral(" (%1)").arg(code));
}

class Statement {
 public:
  explicit Statement(sqlite3_stmt* st) : st_(st) {}
  ~Statement() { sqlite3_finalize(st_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  sqlite3_stmt* get() const { return st_; }

 private:
  sqlite3_stmt* st_;
};

// No SQLITE_OPEN_CREATE: a file that went missing meanwhile is refused, not made anew. One
// thread uses a connection at a time; sqlite3_interrupt needs no lock of SQLite's.
sqlite3* Open(const QString& databaseFile, int flags, const QByteArray& uri = {}) {
  sqlite3* db = nullptr;
  const QByteArray name = uri.isEmpty() ? databaseFile.toUtf8() : uri;
  const int rc = sqlite3_open_v2(name.constData(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    const QString reason = QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    sqlite3_close_v2(db);
    throw DatabaseError(
        QStringLiteral("08001"), rc & 0xff,
        QStringLiteral("無法開啟資料庫檔案 %1：%2 (%3)").arg(databaseFile, reason).arg(rc & 0xff));
  }
  return db;
}

}  // namespace

bool Writable(const QString& file) {
  const QByteArray path = QFile::encodeName(file);
  const QByteArray folder = QFile::encodeName(QFileInfo(file).absolutePath());
  return ::access(path.constData(), W_OK) == 0 && ::access(folder.constData(), W_OK) == 0;
}

QByteArray ReadOnlyUri(const QString& file) {
  // With a log beside the file, another program has it open: read through its log. Without
  // one the file holds every change, and a log that could not be made beside it could not
  // be read either: the file is read as it stands.
  const bool logged = QFileInfo::exists(file + QStringLiteral("-wal"));
  return QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()).toEncoded() +
         (logged ? "?mode=ro" : "?immutable=1");
}

// Marks a statement as running for the length of one call, so that cancel() reaches it
// and nothing else.
class Connection::Running {
 public:
  explicit Running(Connection& c) : c_(c) {
    std::lock_guard lock(c_.mutex_);
    ++c_.running_;  // the statements of a write's history run inside it
  }
  ~Running() {
    std::lock_guard lock(c_.mutex_);
    --c_.running_;
  }
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;

 private:
  Connection& c_;
};

Connection::Connection(const QString& databaseFile, int busyTimeoutMs,
                       const QString& dataSourceName)
    : database_(databaseFile),
      dataSourceName_(dataSourceName),
      dbmsName_(QStringLiteral("SQLite")) {
  if (databaseFile.isEmpty()) {
    throw DatabaseError(QStringLiteral("08001"), SQLITE_CANTOPEN,
                        QStringLiteral("連線字串沒有指定資料庫檔案（Database=）"));
  }
  if (databaseFile != QLatin1String(":memory:") && !QFileInfo::exists(databaseFile)) {
    throw DatabaseError(QStringLiteral("08001"), SQLITE_CANTOPEN,
                        QStringLiteral("資料庫檔案不存在：%1").arg(databaseFile));
  }
  // A file or folder this user may not write is read only: writing needs the folder too,
  // for the write-ahead log beside the file.
  if (databaseFile != QLatin1String(":memory:") && !Writable(databaseFile)) {
    db_ = Open(databaseFile, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, ReadOnlyUri(databaseFile));
    sqlite3_busy_timeout(db_, busyTimeoutMs);
    return;
  }
  db_ = Open(databaseFile, SQLITE_OPEN_READWRITE);
  sqlite3_busy_timeout(db_, busyTimeoutMs);
  // Readers must not wait behind a writer. The mode is kept in the file, so this changes
  // something only once; a file that cannot take it (read-only) keeps its own.
  try {
    const ResultSet mode = query(QStringLiteral("PRAGMA journal_mode"));
    const auto current = mode.recordCount() == 1 ? mode.utf8(0, 0) : std::nullopt;
    if (!current || QByteArray(current->data(), static_cast<qsizetype>(current->size()))
                            .compare("wal", Qt::CaseInsensitive) != 0) {
      execute(QStringLiteral("PRAGMA journal_mode=WAL"));
    }
  } catch (const DatabaseError&) {
    // Not a database, or locked: the first real request reports it.
  }
}

Connection::~Connection() { close(); }

void Connection::close() {
  std::lock_guard lock(mutex_);
  if (db_ == nullptr) return;
  sqlite3_close_v2(db_);  // statements never outlive a call, so none is left
  db_ = nullptr;
}

QString Connection::infoText(SQLUSMALLINT infoType) const {
  if (db_ == nullptr) return {};
  switch (infoType) {
    case SQL_DBMS_NAME:
      return dbmsName_;
    case SQL_DBMS_VER:
      return QString::fromLatin1(sqlite3_libversion());
    case SQL_DATABASE_NAME:
      return database_;
    case SQL_DATA_SOURCE_NAME:
      return dataSourceName_;
    default:
      return {};
  }
}

ResultSet Connection::query(const QString& sql) { return run(sql, true); }

void Connection::queryInBatches(const QString& sql, std::size_t firstRows, std::size_t batchRows,
                                const BatchSink& sink) {
  run(sql, true, &sink, firstRows, batchRows);
}

void Connection::execute(const QString& sql) {
  changedRows_ = -1;
  run(sql, false);
}

ResultSet Connection::run(const QString& sql, bool keepRows, const BatchSink* sink,
                          std::size_t firstRows, std::size_t batchRows) {
  if (db_ == nullptr) {
    throw DatabaseError(QStringLiteral("08003"), 0, QStringLiteral("資料庫尚未連線"));
  }
  // As through the driver manager and the ODBC driver: an empty text is refused, and so is
  // a batch, before any of it runs (never half a batch carried out).
  const QByteArray text = sql.toUtf8();
  if (text.isEmpty()) {
    throw DatabaseError(QStringLiteral("HY090"), 0,
                        QStringLiteral("Invalid string or buffer length"));
  }
  Running running(*this);
  const char* next = text.constData();
  const char* const end = next + text.size();
  sqlite3_stmt* raw = nullptr;
  while (raw == nullptr && next < end) {  // past blanks, comments and empty statements
    const char* tail = nullptr;
    const int prepared = sqlite3_prepare_v2(db_, next, static_cast<int>(end - next), &raw, &tail);
    if (prepared != SQLITE_OK) Fail(db_, prepared);
    next = tail != nullptr ? tail : end;
  }
  if (raw == nullptr) return ResultSet();
  const Statement st(raw);
  if (next < end) {
    sqlite3_stmt* second = nullptr;
    const int prepared =
        sqlite3_prepare_v2(db_, next, static_cast<int>(end - next), &second, nullptr);
    sqlite3_finalize(second);
    if (prepared != SQLITE_OK || second != nullptr) {
      throw DatabaseError(QStringLiteral("HY000"), -1,
                          QStringLiteral("only one SQL statement allowed"));
    }
  }

  if (!keepRows && actingUser_ && IsDataChange(sql)) {
    const HistorySql history{[this](const QString& s) { exec(s); },
                             [this](const QString& s) { return run(s, true); }};
    if (HasHistory(history)) {
      qint64 changed = -1;
      RunWithHistory(history, *actingUser_, [&] {
        for (;;) {
          const int rc = sqlite3_step(raw);
          if (rc == SQLITE_DONE) break;
          if (rc != SQLITE_ROW) Fail(db_, rc);
        }
        changed = sqlite3_changes64(db_);
      });
      changedRows_ = changed;
      return ResultSet();
    }
  }

  const int columns = sqlite3_column_count(raw);
  const bool keep = keepRows && columns > 0;
  std::optional<ResultSet::Builder> rows;
  QStringList names;
  if (keep) {
    names.reserve(columns);
    for (int k = 0; k < columns; ++k) names << QString::fromUtf8(sqlite3_column_name(raw, k));
    rows.emplace(names);
  }
  std::size_t kept = 0;
  // Rows in the batch being filled, and where it is handed on.
  std::size_t inBatch = 0;
  std::size_t batchEnd = std::max<std::size_t>(1, firstRows);
  bool handed = false;
  for (;;) {
    // Like SQL_ATTR_MAX_ROWS: the rows past the limit are not read.
    if (keep && maxRows() != 0 && kept == maxRows()) break;
    const int rc = sqlite3_step(raw);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) Fail(db_, rc);
    if (!keep) continue;
    ++kept;
    ResultSet::Builder& out = *rows;
    for (int k = 0; k < columns; ++k) {
      // One look-up of the column's value, then its type and text from that value: the
      // sqlite3_column_* calls would look it up (and take the connection's mutex) each time.
      // This connection has no mutex (SQLITE_OPEN_NOMUTEX), so the value needs no
      // protecting either.
      sqlite3_value* value = sqlite3_column_value(raw, k);
      const int type = sqlite3_value_type(value);
      if (type == SQLITE_NULL) {
        out.addNull();
      } else if (type == SQLITE_BLOB) {
        // Measured before it is read: a zeroblob() is not made in memory for its size.
        const int size = sqlite3_value_bytes(value);
        if (maxCellBytes() != 0 && 2 * static_cast<size_t>(size) + 3 > maxCellBytes()) {
          cellTooLarge();
        }
        // X'hex', as the ODBC driver shows a blob.
        const auto* blob = static_cast<const unsigned char*>(sqlite3_value_blob(value));
        static const char kHex[] = "0123456789ABCDEF";
        out.beginText();
        out.appendText("X'");
        for (int i = 0; i < size; ++i) {
          const char pair[2] = {kHex[blob[i] >> 4], kHex[blob[i] & 0xf]};
          out.appendText(std::string_view(pair, 2));
        }
        out.appendText("'");
        out.endText();
      } else {
        // Numbers become SQLite's own text, as the ODBC driver reads them.
        const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(value));
        if (bytes == nullptr) Fail(db_, SQLITE_NOMEM);
        const auto size = static_cast<size_t>(sqlite3_value_bytes(value));
        if (maxCellBytes() != 0 && size > maxCellBytes()) cellTooLarge();
        out.addText(std::string_view(bytes, size));
      }
    }
    if (maxBytes() != 0 && rows->replyBytes() > maxBytes()) resultTooLarge();
    if (sink != nullptr && ++inBatch == batchEnd) {
      handed = true;
      if (!(*sink)(rows->finish())) return ResultSet();
      rows.emplace(names);
      inBatch = 0;
      batchEnd = std::max<std::size_t>(1, batchRows);
    }
  }
  if (sink != nullptr) {
    if (!handed || inBatch > 0) (*sink)(rows ? rows->finish() : ResultSet());
    return ResultSet();
  }
  if (!keepRows) changedRows_ = sqlite3_stmt_readonly(raw) != 0 ? 0 : sqlite3_changes64(db_);
  if (!rows) return ResultSet();
  return rows->finish();
}

void Connection::exec(const QString& sql) {
  const QByteArray text = sql.toUtf8();
  const int rc = sqlite3_exec(db_, text.constData(), nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) Fail(db_, rc);
}

void Connection::cancel() {
  std::lock_guard lock(mutex_);
  if (db_ != nullptr && running_ > 0) sqlite3_interrupt(db_);
}

}  // namespace hx::sqlite
