#include "data/pg_connection.h"

#include "data/database_error.h"
#include "data/secrets.h"

#include <QStringDecoder>

#include <libpq-fe.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace hx::pg {
namespace {

// The driver's native codes: a server error taken over, a connection that went away, a
// connection that could not be made.
constexpr qint32 kServerError = 1;
constexpr qint32 kConnectionLost = 35;
constexpr qint32 kCannotConnect = 101;

// Type identifiers of pg_type whose text the driver rewrites.
constexpr Oid kBool = 16;
constexpr Oid kBytea = 17;
constexpr Oid kDate = 1082;
constexpr Oid kTimestamp = 1114;
constexpr Oid kTimestampTz = 1184;

enum class Form { Plain, Bool, Bytea, Date, Timestamp, TimestampTz };

Form FormOf(Oid type) {
  switch (type) {
    case kBool:
      return Form::Bool;
    case kBytea:
      return Form::Bytea;
    case kDate:
      return Form::Date;
    case kTimestamp:
      return Form::Timestamp;
    case kTimestampTz:
      return Form::TimestampTz;
    default:
      return Form::Plain;
  }
}

// Server texts are UTF-8 (the client encoding); libpq's own may follow the locale.
QString DecodeMessage(const char* text) {
  const QByteArray bytes(text != nullptr ? text : "");
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString out = decoder(bytes);
  if (decoder.hasError()) return QString::fromLatin1(bytes);
  return out;
}

void AppendQuoted(QByteArray& out, const char* key, const QString& value) {
  if (value.isEmpty()) return;
  if (!out.isEmpty()) out += ' ';
  out += key;
  out += "='";
  for (const char c : value.toUtf8()) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  out += '\'';
}

// Notices (RAISE NOTICE, implicit index creation) are not errors; libpq would print them.
void DropNotice(void*, const char*) {}

struct ResultDeleter {
  void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

// The cell as the driver shows it.
void AddCell(ResultSet::Builder& rows, Form form, const char* value, int length) {
  std::string_view text(value, static_cast<size_t>(length));
  switch (form) {
    case Form::Plain:
      break;
    case Form::Bool:
      if (text == "t") text = "1";
      if (text == "f") text = "0";
      break;
    case Form::Bytea:
      if (text.starts_with("\\x")) {
        text.remove_prefix(2);
      } else {  // bytea_output = escape: the driver's own hex, in capitals
        size_t size = 0;
        unsigned char* bytes =
            PQunescapeBytea(reinterpret_cast<const unsigned char*>(value), &size);
        if (bytes == nullptr) break;
        static const char kHex[] = "0123456789ABCDEF";
        rows.beginText();
        for (size_t i = 0; i < size; ++i) {
          const char pair[2] = {kHex[bytes[i] >> 4], kHex[bytes[i] & 0xf]};
          rows.appendText(std::string_view(pair, 2));
        }
        rows.endText();
        PQfreemem(bytes);
        return;
      }
      break;
    case Form::Date:
      if (text == "infinity" || text == "-infinity") {
        text = "0000-00-00";
      } else if (text.ends_with(" BC")) {
        text.remove_suffix(3);
      }
      break;
    case Form::Timestamp:
    case Form::TimestampTz:
      if (text == "infinity") {
        text = "9999-12-31 23:59:59";
      } else if (text == "-infinity") {
        text = "9999-01-01 00:00:00 BC";
      } else if (form == Form::TimestampTz) {
        // The zone after the time (+08, -03:30, +08:05:43) goes; an era after it stays.
        const size_t time = text.find(' ');
        const size_t zone = time == std::string_view::npos ? time : text.find_first_of("+-", time);
        if (zone != std::string_view::npos) {
          const size_t era = text.find(' ', zone);
          if (era == std::string_view::npos) {
            text = text.substr(0, zone);
          } else {
            rows.beginText();
            rows.appendText(text.substr(0, zone));
            rows.appendText(text.substr(era));
            rows.endText();
            return;
          }
        }
      }
      break;
  }
  rows.addText(text);
}

}  // namespace

QByteArray ConnInfo(const Settings& settings) {
  QByteArray out;
  AppendQuoted(out, "host", settings.host);
  AppendQuoted(out, "port", settings.port);
  AppendQuoted(out, "dbname", settings.database);
  AppendQuoted(out, "user", settings.user);
  AppendQuoted(out, "password", settings.password);
  AppendQuoted(out, "sslmode",
               settings.sslMode.isEmpty() ? QStringLiteral("disable") : settings.sslMode);
  AppendQuoted(out, "client_encoding", QStringLiteral("UTF8"));
  return out;
}

// Marks a statement as running for the length of one call, so that cancel() reaches it
// and nothing else.
class Connection::Running {
 public:
  explicit Running(Connection& c) : c_(c) {
    std::lock_guard lock(c_.mutex_);
    c_.running_ = true;
  }
  ~Running() {
    std::lock_guard lock(c_.mutex_);
    c_.running_ = false;
  }
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;

 private:
  Connection& c_;
};

Connection::Connection(const Settings& settings, const QString& connectionString)
    : dataSourceName_(settings.dataSourceName), dbmsName_(QStringLiteral("PostgreSQL")) {
  const QByteArray info = ConnInfo(settings);
  conn_ = PQconnectdb(info.constData());
  if (conn_ == nullptr) {
    throw DatabaseError(QStringLiteral("08001"), kCannotConnect, QStringLiteral("無法連接資料庫"));
  }
  if (PQstatus(conn_) != CONNECTION_OK) {
    // libpq's own words, as the driver passes them on (the password is never in them,
    // but a server may echo what it was given).
    const QString message = DecodeMessage(PQerrorMessage(conn_));
    PQfinish(conn_);
    conn_ = nullptr;
    throw DatabaseError(QStringLiteral("08001"), kCannotConnect,
                        WithoutSecrets(message, connectionString));
  }
  PQsetNoticeProcessor(conn_, DropNotice, nullptr);
  // Before 12 the server rounds floating-point texts unless asked not to, as the driver does.
  if (PQserverVersion(conn_) < 120000) {
    PQclear(PQexec(conn_, "SET extra_float_digits = 2"));
  }
  cancel_ = PQgetCancel(conn_);
}

Connection::~Connection() { close(); }

void Connection::close() {
  std::lock_guard lock(mutex_);
  if (conn_ == nullptr) return;
  if (cancel_ != nullptr) PQfreeCancel(cancel_);
  cancel_ = nullptr;
  PQfinish(conn_);
  conn_ = nullptr;
}

QString Connection::infoText(SQLUSMALLINT infoType) const {
  if (conn_ == nullptr) return {};
  switch (infoType) {
    case SQL_DBMS_NAME:
      return dbmsName_;
    case SQL_DBMS_VER: {
      const int v = PQserverVersion(conn_);
      return QStringLiteral("%1.%2.%3").arg(v / 10000).arg(v / 100 % 100).arg(v % 100);
    }
    case SQL_DATABASE_NAME:
      return QString::fromUtf8(PQdb(conn_));
    case SQL_DATA_SOURCE_NAME:
      return dataSourceName_;
    case SQL_SERVER_NAME:
      return QString::fromUtf8(PQhost(conn_));
    case SQL_USER_NAME:
      return QString::fromUtf8(PQuser(conn_));
    default:
      return {};
  }
}

ResultSet Connection::query(const QString& sql) { return run(sql, true); }

void Connection::queryInBatches(const QString& sql, std::size_t firstRows, std::size_t batchRows,
                                const BatchSink& sink) {
  run(sql, true, &sink, firstRows, batchRows);
}

void Connection::execute(const QString& sql) { run(sql, false); }

namespace {

// The error of a failed result, worded as the driver words it: the server's severity,
// message and detail, then what became of the request.
DatabaseError ErrorOf(PGconn* conn, const PGresult* result) {
  // A FATAL error ends the session: libpq may not have seen the socket close yet.
  const char* severity =
      result ? PQresultErrorField(result, PG_DIAG_SEVERITY_NONLOCALIZED) : nullptr;
  const bool lost = PQstatus(conn) == CONNECTION_BAD ||
                    (severity != nullptr && (std::string_view(severity) == "FATAL" ||
                                             std::string_view(severity) == "PANIC"));
  const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
  const QString tail = lost ? QStringLiteral(";\nThe connection has been lost")
                            : QStringLiteral(";\nError while executing the query");
  if (state == nullptr) {
    // libpq's own: the socket went away, or the request could not be sent.
    const QString message =
        DecodeMessage(result ? PQresultErrorMessage(result) : PQerrorMessage(conn));
    if (lost) return DatabaseError(QStringLiteral("08S01"), kConnectionLost, message + tail);
    return DatabaseError(QStringLiteral("HY000"), kServerError, message + tail);
  }
  QString message = DecodeMessage(PQresultErrorField(result, PG_DIAG_SEVERITY)) +
                    QStringLiteral(": ") +
                    DecodeMessage(PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY));
  if (const char* detail = PQresultErrorField(result, PG_DIAG_MESSAGE_DETAIL)) {
    message += QStringLiteral("\nDETAIL: ") + DecodeMessage(detail);
  }
  return DatabaseError(QString::fromLatin1(state), lost ? kConnectionLost : kServerError,
                       message + tail);
}

// Runs a statement of our own; its failure is reported as the driver would.
void Simple(PGconn* conn, const char* sql) {
  Result r(PQexec(conn, sql));
  const ExecStatusType status = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
  if (status != PGRES_COMMAND_OK) throw ErrorOf(conn, r.get());
}

}  // namespace

void Connection::setActingUser(const ActingUser& user) {
  const bool programChanged = !actingUser_ || actingUser_->program != user.program;
  hx::Connection::setActingUser(user);
  if (!programChanged || conn_ == nullptr || PQstatus(conn_) != CONNECTION_OK) return;
  // The history's PROGRAM; the user is the session's own role.
  const QByteArray program = user.program.toUtf8();
  char* literal = PQescapeLiteral(conn_, program.constData(), static_cast<size_t>(program.size()));
  if (literal == nullptr) throw ErrorOf(conn_, nullptr);
  const QByteArray sql = QByteArray("SET application_name = ") + literal;
  PQfreemem(literal);
  Simple(conn_, sql.constData());
}

ResultSet Connection::run(const QString& sql, bool keepRows, const BatchSink* sink,
                          std::size_t firstRows, std::size_t batchRows) {
  if (conn_ == nullptr) {
    throw DatabaseError(QStringLiteral("08003"), 0, QStringLiteral("資料庫尚未連線"));
  }
  const QByteArray text = sql.toUtf8();
  if (text.isEmpty()) {
    // In the driver manager's words, as through ODBC.
    throw DatabaseError(
        QStringLiteral("HY090"), 0,
        QStringLiteral("[unixODBC][Driver Manager]Invalid string or buffer length"));
  }
  if (PQstatus(conn_) != CONNECTION_OK) {
    throw DatabaseError(QStringLiteral("08S01"), kConnectionLost,
                        QStringLiteral("SQLExecDirect unable due to the connection lost"));
  }
  Running running(*this);
  // Inside a transaction of the caller's, a failed statement takes back only itself, as
  // through the driver: the transaction goes on.
  const bool savepoint = PQtransactionStatus(conn_) == PQTRANS_INTRANS;
  if (savepoint) Simple(conn_, "SAVEPOINT hx_statement");

  changedRows_ = -1;
  if (PQsendQuery(conn_, text.constData()) == 0) throw ErrorOf(conn_, nullptr);
  // With a row limit, rows come one by one, so that those past it are never held; read in
  // batches, so that each batch goes on as soon as its rows are in.
  const bool limited = keepRows && maxRows() != 0;
  const bool rowByRow = limited || sink != nullptr;
  if (rowByRow) PQsetSingleRowMode(conn_);
  QStringList names;
  std::size_t inBatch = 0;
  std::size_t batchEnd = std::max<std::size_t>(1, firstRows);
  bool handed = false;
  bool stopped = false;  // the sink wanted no more: the rest is cancelled and drained

  std::optional<ResultSet::Builder> rows;
  std::vector<Form> forms;
  bool first = true;  // the rows are the first result's, as the driver returns them
  std::size_t kept = 0;
  std::optional<DatabaseError> error;
  // A result past the reply's caps stops the statement; the rest of it is drained unread.
  const auto capped = [&](void (hx::Connection::*raise)() const) {
    if (!error) {
      try {
        (this->*raise)();
      } catch (const DatabaseError& e) {
        error = e;
      }
    }
    cancel();
  };
  while (PGresult* raw = PQgetResult(conn_)) {
    const Result r(raw);
    const ExecStatusType status = PQresultStatus(raw);
    if (status == PGRES_FATAL_ERROR || status == PGRES_BAD_RESPONSE ||
        status == PGRES_NONFATAL_ERROR) {
      if (!error) error = ErrorOf(conn_, raw);
      continue;
    }
    if (status == PGRES_COMMAND_OK) {
      // The rows an INSERT, UPDATE or DELETE changed; empty for other commands.
      const char* tuples = PQcmdTuples(raw);
      if (tuples != nullptr && *tuples != '\0') changedRows_ = std::strtoll(tuples, nullptr, 10);
    }
    if (!first || !keepRows || error || stopped) continue;
    if (status != PGRES_TUPLES_OK && status != PGRES_SINGLE_TUPLE) {
      first = false;  // a command, or nothing at all: no columns
      continue;
    }
    const int columns = PQnfields(raw);
    if (!rows) {
      names.reserve(columns);
      forms.reserve(static_cast<size_t>(columns));
      for (int k = 0; k < columns; ++k) {
        names << QString::fromUtf8(PQfname(raw, k));
        forms.push_back(FormOf(PQftype(raw, k)));
      }
      rows.emplace(names);
    }
    if (status == PGRES_TUPLES_OK) first = false;  // the last piece of a row-by-row result
    if (columns == 0) continue;
    int count = PQntuples(raw);
    if (limited) {
      count = static_cast<int>(std::min<std::size_t>(static_cast<size_t>(count), maxRows() - kept));
    }
    kept += static_cast<size_t>(count);
    if (count > 0 && !rowByRow) {
      // Room for every cell at once: the lengths are at hand.
      size_t bytes = 0;
      for (int i = 0; i < count; ++i) {
        for (int k = 0; k < columns; ++k) bytes += static_cast<size_t>(PQgetlength(raw, i, k));
      }
      rows->reserve(static_cast<size_t>(count), bytes / static_cast<size_t>(count) + 1);
    }
    const bool plain =
        std::all_of(forms.begin(), forms.end(), [](Form f) { return f == Form::Plain; });
    for (int i = 0; i < count && !error; ++i) {
      for (int k = 0; k < columns; ++k) {
        if (PQgetisnull(raw, i, k)) {
          rows->addNull();
          continue;
        }
        const char* value = PQgetvalue(raw, i, k);
        const int length = PQgetlength(raw, i, k);
        if (maxCellBytes() != 0 && static_cast<size_t>(length) > maxCellBytes()) {
          capped(&hx::Connection::cellTooLarge);
          break;
        }
        if (plain) {
          rows->addText(std::string_view(value, static_cast<size_t>(length)));
        } else {
          AddCell(*rows, forms[static_cast<size_t>(k)], value, length);
        }
      }
      if (!error && maxBytes() != 0 && rows->replyBytes() > maxBytes()) {
        capped(&hx::Connection::resultTooLarge);
      }
    }
    if (sink != nullptr && count > 0 && ++inBatch == batchEnd) {
      handed = true;
      if (!(*sink)(rows->finish())) {
        stopped = true;
        cancel();
      }
      rows.emplace(names);
      inBatch = 0;
      batchEnd = std::max<std::size_t>(1, batchRows);
    }
  }
  if (stopped) {  // the cancel's own error is no failure of the reading
    if (savepoint && PQstatus(conn_) == CONNECTION_OK) {
      if (PQtransactionStatus(conn_) == PQTRANS_INERROR) {
        PQclear(PQexec(conn_, "ROLLBACK TO SAVEPOINT hx_statement"));
      }
      PQclear(PQexec(conn_, "RELEASE SAVEPOINT hx_statement"));
    }
    return ResultSet();
  }
  if (error) {
    if (savepoint && PQstatus(conn_) == CONNECTION_OK &&
        PQtransactionStatus(conn_) == PQTRANS_INERROR) {
      PQclear(PQexec(conn_, "ROLLBACK TO SAVEPOINT hx_statement"));
      PQclear(PQexec(conn_, "RELEASE SAVEPOINT hx_statement"));
    }
    throw *error;
  }
  // A COMMIT or ROLLBACK of the caller's ended the transaction and the savepoint with it.
  if (savepoint && PQtransactionStatus(conn_) == PQTRANS_INTRANS) {
    Simple(conn_, "RELEASE SAVEPOINT hx_statement");
  }
  if (sink != nullptr) {
    if (!handed || inBatch > 0) (*sink)(rows ? rows->finish() : ResultSet());
    return ResultSet();
  }
  if (!rows) return ResultSet();
  return rows->finish();
}

void Connection::cancel() {
  std::lock_guard lock(mutex_);
  if (cancel_ == nullptr || !running_) return;
  char reason[256];
  PQcancel(cancel_, reason, sizeof reason);  // a cancel that comes too late changes nothing
}

}  // namespace hx::pg
