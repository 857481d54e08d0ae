#include "data/odbc.h"

#include "common/wipe.h"
#include "data/database_error.h"
#include "data/query_helpers.h"
#include "data/secrets.h"

#include <QByteArray>
#include <QStringDecoder>

#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace hx::odbc {
namespace {

// Bytes per bound column, a terminating zero included: most values of the system fit.
constexpr SQLLEN kBoundWidth = 256;
// First piece of a value read with SQLGetData; grows to the remaining length of a long one.
constexpr size_t kPieceSize = 1024;

bool Succeeded(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

QByteArray Utf8(const QString& text) { return text.toUtf8(); }

SQLCHAR* Chars(QByteArray& bytes) { return reinterpret_cast<SQLCHAR*>(bytes.data()); }

// Drivers and the driver manager speak UTF-8 to narrow calls, but a message may come
// from a layer that uses a legacy code page; never lose it to decoding.
QString DecodeMessage(const QByteArray& bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = decoder(bytes);
  if (decoder.hasError()) return QString::fromLatin1(bytes);
  return text;
}

struct Diagnostic {
  QString sqlState;
  qint32 nativeCode = 0;
  QString message;
};

bool ReadDiagnostic(SQLSMALLINT handleType, SQLHANDLE handle, Diagnostic& out) {
  if (handle == SQL_NULL_HANDLE) return false;
  SQLCHAR state[SQL_SQLSTATE_SIZE + 1] = {};
  SQLINTEGER native = 0;
  QByteArray message(512, '\0');
  SQLSMALLINT length = 0;
  SQLRETURN rc = SQLGetDiagRec(handleType, handle, 1, state, &native, Chars(message),
                               static_cast<SQLSMALLINT>(message.size()), &length);
  if (rc == SQL_SUCCESS_WITH_INFO && length >= message.size()) {
    message = QByteArray(length + 1, '\0');
    rc = SQLGetDiagRec(handleType, handle, 1, state, &native, Chars(message),
                       static_cast<SQLSMALLINT>(message.size()), &length);
  }
  if (!Succeeded(rc)) return false;
  message.truncate(qBound<int>(0, length, static_cast<int>(message.size()) - 1));
  out.sqlState = QString::fromLatin1(reinterpret_cast<const char*>(state));
  out.nativeCode = static_cast<qint32>(native);
  out.message = DecodeMessage(message);
  return true;
}

// The connection's one statement handle for the length of one call.
class Statement {
 public:
  explicit Statement(Connection& owner) : owner_(owner), stmt_(owner.acquireStatement()) {}
  ~Statement() { owner_.releaseStatement(); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  SQLHSTMT handle() const { return stmt_; }

  [[noreturn]] void fail(const QString& what) const {
    ThrowDiagnostics(SQL_HANDLE_STMT, stmt_, what);
  }

  // Runs `sql`; SQL_NO_DATA (a searched update or delete that matched no row) is success.
  void run(const QString& sql) {
    QByteArray text = Utf8(sql);
    const SQLRETURN rc = SQLExecDirect(stmt_, Chars(text), static_cast<SQLINTEGER>(text.size()));
    if (!Succeeded(rc) && rc != SQL_NO_DATA) fail(QStringLiteral("SQL 執行失敗"));
  }

 private:
  Connection& owner_;
  SQLHSTMT stmt_;
};

QStringList ColumnNames(const Statement& st, SQLSMALLINT columns) {
  QStringList names;
  names.reserve(columns);
  QByteArray name(256, '\0');
  for (SQLSMALLINT c = 1; c <= columns; ++c) {
    SQLSMALLINT length = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    SQLRETURN rc =
        SQLDescribeCol(st.handle(), c, Chars(name), static_cast<SQLSMALLINT>(name.size()), &length,
                       &type, &size, &digits, &nullable);
    if (rc == SQL_SUCCESS_WITH_INFO && length >= name.size()) {
      name = QByteArray(length + 1, '\0');
      rc = SQLDescribeCol(st.handle(), c, Chars(name), static_cast<SQLSMALLINT>(name.size()),
                          &length, &type, &size, &digits, &nullable);
    }
    if (!Succeeded(rc)) st.fail(QStringLiteral("無法讀取欄位資訊"));
    names << QString::fromUtf8(name.constData(),
                               qBound<qsizetype>(0, qsizetype{length}, name.size() - 1));
  }
  return names;
}

// Reads column `c` of the current row completely into `rows`, in as many pieces as it
// takes; `buffer` is the reusable piece. A value longer than the connection's cell limit
// is refused as soon as the driver tells its length, before it is copied.
void ReadCell(const Statement& st, SQLUSMALLINT c, std::string& buffer, ResultSet::Builder& rows,
              const hx::Connection& limits) {
  bool started = false;
  size_t read = 0;
  for (;;) {
    SQLLEN indicator = 0;
    const SQLRETURN rc = SQLGetData(st.handle(), c, SQL_C_CHAR, buffer.data(),
                                    static_cast<SQLLEN>(buffer.size()), &indicator);
    if (rc == SQL_NO_DATA) break;
    if (!Succeeded(rc)) st.fail(QStringLiteral("無法讀取欄位資料"));
    if (indicator == SQL_NULL_DATA) {
      rows.addNull();
      return;
    }
    if (!started) {
      rows.beginText();
      started = true;
    }
    const SQLLEN room = static_cast<SQLLEN>(buffer.size()) - 1;
    if (limits.maxCellBytes() != 0) {
      // The length still to come, or at least this piece when the driver cannot say.
      const size_t coming = static_cast<size_t>(indicator == SQL_NO_TOTAL ? room : indicator);
      if (read + coming > limits.maxCellBytes()) limits.cellTooLarge();
    }
    read += static_cast<size_t>(room);
    if (rc == SQL_SUCCESS) {
      rows.appendText(
          std::string_view(buffer.data(), static_cast<size_t>(qBound<SQLLEN>(0, indicator, room))));
      break;
    }
    // SQL_SUCCESS_WITH_INFO: 01004 (truncated) when the piece filled the buffer.
    if (indicator != SQL_NO_TOTAL && indicator <= room) {
      rows.appendText(std::string_view(buffer.data(), static_cast<size_t>(indicator)));
      break;
    }
    rows.appendText(std::string_view(buffer.data(), static_cast<size_t>(room)));
    if (indicator != SQL_NO_TOTAL && indicator - room > room) {
      buffer.resize(static_cast<size_t>(indicator - room) + 1);
    }
  }
  if (!started) rows.beginText();
  rows.endText();
  // Drivers fill the whole buffer, so one long value must not slow every later one.
  if (buffer.size() > kPieceSize) buffer.assign(kPieceSize, '\0');
}

}  // namespace

SQLHENV Environment() {
  struct Holder {
    SQLHENV env = SQL_NULL_HENV;
    Holder() {
      if (!Succeeded(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) {
        env = SQL_NULL_HENV;
        return;
      }
      SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    }
    ~Holder() {
      if (env != SQL_NULL_HENV) SQLFreeHandle(SQL_HANDLE_ENV, env);
    }
  };
  static Holder holder;  // initialised once, thread-safe
  if (holder.env == SQL_NULL_HENV) {
    throw DatabaseError(QStringLiteral("HY001"), 0, QStringLiteral("無法建立 ODBC 環境"));
  }
  return holder.env;
}

Connection::Connection(const QString& connectionString) {
  SQLHENV env = Environment();
  if (!Succeeded(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc_))) {
    dbc_ = SQL_NULL_HDBC;
    ThrowDiagnostics(SQL_HANDLE_ENV, env, QStringLiteral("無法建立 ODBC 連線"));
  }
  QByteArray text = Utf8(connectionString);
  const SQLRETURN rc = SQLDriverConnect(dbc_, nullptr, Chars(text), SQL_NTS, nullptr, 0, nullptr,
                                        SQL_DRIVER_NOPROMPT);
  Wipe(text);  // it may hold a password
  if (!Succeeded(rc)) {
    Diagnostic d;
    const bool have = ReadDiagnostic(SQL_HANDLE_DBC, dbc_, d);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    dbc_ = SQL_NULL_HDBC;
    if (!have) throw DatabaseError(QStringLiteral("08001"), 0, QStringLiteral("無法連接資料庫"));
    throw DatabaseError(d.sqlState, d.nativeCode, WithoutSecrets(d.message, connectionString));
  }
  dbmsName_ = infoText(SQL_DBMS_NAME);
  SQLUINTEGER extensions = 0;
  if (Succeeded(
          SQLGetInfo(dbc_, SQL_GETDATA_EXTENSIONS, &extensions, sizeof extensions, nullptr))) {
    getDataOnBound_ = (extensions & SQL_GD_BOUND) && (extensions & SQL_GD_ANY_COLUMN) &&
                      (extensions & SQL_GD_ANY_ORDER);
  }
}

Connection::~Connection() { close(); }

void Connection::close() {
  if (dbc_ == SQL_NULL_HDBC) return;
  {
    std::lock_guard lock(statementMutex_);
    if (stmt_ != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
    stmt_ = SQL_NULL_HSTMT;
    running_ = false;
  }
  if (!Succeeded(SQLDisconnect(dbc_))) {
    // An open transaction keeps the connection; give it up.
    SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK);
    SQLDisconnect(dbc_);
  }
  SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
  dbc_ = SQL_NULL_HDBC;
}

QString Connection::infoText(SQLUSMALLINT infoType) const {
  return dbc_ == SQL_NULL_HDBC ? QString() : InfoText(dbc_, infoType);
}

QString InfoText(SQLHDBC handle, SQLUSMALLINT infoType) {
  QByteArray buffer(256, '\0');
  SQLSMALLINT length = 0;
  SQLRETURN rc =
      SQLGetInfo(handle, infoType, buffer.data(), static_cast<SQLSMALLINT>(buffer.size()), &length);
  if (rc == SQL_SUCCESS_WITH_INFO && length >= buffer.size()) {
    buffer = QByteArray(length + 1, '\0');
    rc = SQLGetInfo(handle, infoType, buffer.data(), static_cast<SQLSMALLINT>(buffer.size()),
                    &length);
  }
  if (!Succeeded(rc)) return QString();
  return QString::fromUtf8(buffer.constData(),
                           qBound<qsizetype>(0, qsizetype{length}, buffer.size() - 1));
}

ResultSet Connection::query(const QString& sql) {
  if (dbc_ == SQL_NULL_HDBC) {
    throw DatabaseError(QStringLiteral("08003"), 0, QStringLiteral("資料庫尚未連線"));
  }
  Statement st(*this);
  st.run(sql);
  SQLSMALLINT columns = 0;
  if (!Succeeded(SQLNumResultCols(st.handle(), &columns))) st.fail(QStringLiteral("SQL 執行失敗"));
  ResultSet::Builder rows(ColumnNames(st, columns));
  if (columns == 0) return rows.finish();

  // Bound buffers let the driver fill a whole row in one call, several times faster than a
  // call per cell. A longer value is read again in full with SQLGetData, which the driver
  // must allow on bound columns in any order; without that, every cell is read that way.
  const size_t n = static_cast<size_t>(columns);
  std::vector<char> buffers;
  std::vector<SQLLEN> indicators(n, 0);
  const bool bind = getDataOnBound_;
  if (bind) {
    buffers.resize(n * kBoundWidth);
    for (size_t c = 0; c < n; ++c) {
      if (!Succeeded(SQLBindCol(st.handle(), static_cast<SQLUSMALLINT>(c + 1), SQL_C_CHAR,
                                buffers.data() + c * kBoundWidth, kBoundWidth, &indicators[c]))) {
        st.fail(QStringLiteral("無法讀取欄位資料"));
      }
    }
  }

  std::string piece(kPieceSize, '\0');
  size_t fetched = 0;
  // Cells go straight into the result's one buffer: no allocation per cell.
  rows.reserve(256, n * 16);
  for (;;) {
    const SQLRETURN rc = SQLFetch(st.handle());
    if (rc == SQL_NO_DATA) break;
    if (!Succeeded(rc)) st.fail(QStringLiteral("無法讀取資料列"));
    for (size_t c = 0; c < n; ++c) {
      const SQLLEN length = indicators[c];
      if (!bind || length == SQL_NO_TOTAL || length >= kBoundWidth) {
        ReadCell(st, static_cast<SQLUSMALLINT>(c + 1), piece, rows, *this);
      } else if (length == SQL_NULL_DATA) {
        rows.addNull();
      } else {
        rows.addText(
            std::string_view(buffers.data() + c * kBoundWidth, static_cast<size_t>(length)));
      }
    }
    // Counted as they are read: a large result stops here, not once it is all in memory.
    if (maxBytes() != 0 && rows.replyBytes() > maxBytes()) resultTooLarge();
    if (maxRows() != 0 && ++fetched >= maxRows()) break;
  }
  return rows.finish();
}

void Connection::execute(const QString& sql) {
  if (dbc_ == SQL_NULL_HDBC) {
    throw DatabaseError(QStringLiteral("08003"), 0, QStringLiteral("資料庫尚未連線"));
  }
  changedRows_ = -1;
  if (actingUser_ && IsDataChange(sql) &&
      dbmsName_.compare(QLatin1String("SQLite"), Qt::CaseInsensitive) == 0) {
    const HistorySql history{[this](const QString& s) { executePlain(s); },
                             [this](const QString& s) { return query(s); }};
    if (HasHistory(history)) {
      qint64 changed = -1;
      RunWithHistory(history, *actingUser_, [&] {
        executePlain(sql);
        changed = changedRows_;
      });
      changedRows_ = changed;
      return;
    }
  }
  executePlain(sql);
}

void Connection::setActingUser(const ActingUser& user) {
  const bool programChanged = !actingUser_ || actingUser_->program != user.program;
  hx::Connection::setActingUser(user);
  if (programChanged && dbc_ != SQL_NULL_HDBC &&
      dbmsName_.contains(QLatin1String("PostgreSQL"), Qt::CaseInsensitive)) {
    executePlain(QStringLiteral("SET application_name = '%1'").arg(DoubledQuotes(user.program)));
  }
}

void Connection::executePlain(const QString& sql) {
  changedRows_ = -1;
  Statement st(*this);
  st.run(sql);
  SQLLEN changed = -1;
  if (Succeeded(SQLRowCount(st.handle(), &changed))) changedRows_ = changed;
  // A batch reports a failure of a later statement only when its result is reached.
  for (;;) {
    const SQLRETURN rc = SQLMoreResults(st.handle());
    if (rc == SQL_NO_DATA || rc == SQL_INVALID_HANDLE) break;
    if (!Succeeded(rc)) st.fail(QStringLiteral("SQL 執行失敗"));
  }
}

SQLHSTMT Connection::acquireStatement() {
  if (stmt_ == SQL_NULL_HSTMT) {
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    if (!Succeeded(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt))) {
      ThrowDiagnostics(SQL_HANDLE_DBC, dbc_, QStringLiteral("無法建立 ODBC 敘述"));
    }
    // Our SQL uses no ODBC escapes; a driver that ignores this is refused braces upstream.
    SQLSetStmtAttr(stmt, SQL_ATTR_NOSCAN, reinterpret_cast<SQLPOINTER>(SQL_NOSCAN_ON), 0);
    std::lock_guard lock(statementMutex_);
    stmt_ = stmt;
    appliedMaxRows_ = 0;
  }
  if (appliedMaxRows_ != maxRows()) {
    SQLSetStmtAttr(stmt_, SQL_ATTR_MAX_ROWS,
                   reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(maxRows())), 0);
    appliedMaxRows_ = maxRows();
  }
  std::lock_guard lock(statementMutex_);
  running_ = true;
  return stmt_;
}

void Connection::releaseStatement() {
  {
    std::lock_guard lock(statementMutex_);
    running_ = false;
  }
  // The next call starts clean: no open cursor, no columns bound to buffers now gone.
  SQLFreeStmt(stmt_, SQL_CLOSE);
  SQLFreeStmt(stmt_, SQL_UNBIND);
}

void Connection::begin() {
  if (dbc_ == SQL_NULL_HDBC) {
    throw DatabaseError(QStringLiteral("08003"), 0, QStringLiteral("資料庫尚未連線"));
  }
  if (!Succeeded(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT,
                                   reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0))) {
    ThrowDiagnostics(SQL_HANDLE_DBC, dbc_, QStringLiteral("無法開始交易"));
  }
}

namespace {

void EndTransaction(SQLHDBC dbc, SQLSMALLINT how, const QString& what) {
  if (dbc == SQL_NULL_HDBC) {
    throw DatabaseError(QStringLiteral("08003"), 0, QStringLiteral("資料庫尚未連線"));
  }
  const SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, dbc, how);
  std::optional<DatabaseError> failed;
  if (!Succeeded(rc)) {
    try {
      ThrowDiagnostics(SQL_HANDLE_DBC, dbc, what);
    } catch (const DatabaseError& e) {
      failed = e;
    }
  }
  // Back to one statement at a time, whatever the ending did.
  SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
  if (failed) throw *failed;
}

}  // namespace

void Connection::commit() { EndTransaction(dbc_, SQL_COMMIT, QStringLiteral("交易無法完成")); }

void Connection::rollback() { EndTransaction(dbc_, SQL_ROLLBACK, QStringLiteral("交易無法取消")); }

void Connection::cancel() {
  std::lock_guard lock(statementMutex_);
  if (running_ && stmt_ != SQL_NULL_HSTMT) SQLCancel(stmt_);
}

void ThrowDiagnostics(SQLSMALLINT handleType, SQLHANDLE handle, const QString& what) {
  Diagnostic d;
  if (ReadDiagnostic(handleType, handle, d)) {
    throw DatabaseError(d.sqlState, d.nativeCode, d.message.isEmpty() ? what : d.message);
  }
  throw DatabaseError(QStringLiteral("HY000"), 0, what);
}

}  // namespace hx::odbc
