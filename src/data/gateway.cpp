#include "data/gateway.h"

#include "common/message_service.h"
#include "common/wipe.h"
#include "data/database_error.h"
#include "data/dialect.h"
#include "data/error_text.h"

#include <sys/stat.h>

#include <utility>

namespace hx {
namespace {

// The cast keeps the bits and makes the number negative, -2147217871 here, so that it compares
// equal to a signed native code.
constexpr qint32 kAbortLimitReached = static_cast<qint32>(0x80040E31);   // DB_E_ABORTLIMITREACHED
constexpr qint32 kUnspecifiedFailure = static_cast<qint32>(0x80004005);  // E_FAIL

bool IsConnectionFailure(const DatabaseError& e) { return IsConnectionFailure(KindOf(e)); }

// A failure that came before the statement reached the database: no connection at all,
// or a server that ended the session (its open transaction is rolled back).
bool CannotHaveRun(const DatabaseError& e) {
  // 08006, 08007 and 08S01 are left out on purpose: the link broke at an unknown moment, so the
  // statement may have taken effect and repeating it could apply it twice.
  for (const char* state : {"08001", "08003", "08004", "57P01", "57P02", "57P03"}) {
    if (e.sqlState() == QLatin1String(state)) return true;
  }
  return false;
}

// The connection broke inside a transaction of the caller's: the database took it back.
DatabaseError TransactionLost() {
  return DatabaseError(QStringLiteral("08S01"), 0,
                       QStringLiteral("資料庫連線中斷，交易已被取消，資料未變更"));
}

DatabaseError NotConnected() {
  return DatabaseError(QStringLiteral("08003"), 0, QStringLiteral("資料庫尚未連線"));
}

}  // namespace

// The span of one request, told to the activity observer; inner spans tell nothing.
class Gateway::Waiting {
 public:
  explicit Waiting(Gateway& g) : g_(g) {
    // Only the outermost span speaks: going from 0 to 1 tells true, from 1 to 2 and back tells
    // nothing, and the return to 0 tells false.
    if (g_.waiting_++ == 0 && g_.activity_) g_.activity_(true);
  }
  ~Waiting() {
    if (--g_.waiting_ == 0 && g_.activity_) g_.activity_(false);
  }
  Waiting(const Waiting&) = delete;
  Waiting& operator=(const Waiting&) = delete;

 private:
  Gateway& g_;
};

Gateway::Gateway()
    : remoteSpaceFactory_(HttpRemoteSpaceFactory()), connectionOpener_(OpenConnection) {}

Gateway::Activity Gateway::SetActivity(Activity activity) {
  return std::exchange(activity_, std::move(activity));
}

Gateway::~Gateway() {
  ReleaseResult();
  CloseConnection();
}

void Gateway::OpenDirect(const QString& connectionString) {
  ReleaseResult();
  dataMode_ = kDataModeDirect;
  Wipe(connectionString_);  // a signed-in user's string holds the password
  connectionString_ = connectionString;
  Reopen();
}

void Gateway::Reopen() {
  ReleaseResult();
  // The old connection goes first: closing it cleans up what it left beside its file.
  dbConnection_.reset();
  file_.reset();
  broken_ = true;  // until the new one is open
  std::unique_ptr<Connection> connection = connectionOpener_(connectionString_);
  rewritePlus_ = NeedsPlusRewrite(connection->dbmsName());
  const QByteArray path = SqliteDatabaseFile(connectionString_).toLocal8Bit();
  struct stat st {};
  if (!path.isEmpty() && ::stat(path.constData(), &st) == 0) {
    file_ = FileIdentity{path, st.st_dev, st.st_ino};
  }
  if (actingUser_) connection->setActingUser(*actingUser_);
  dbConnection_ = std::move(connection);
  broken_ = false;
}

void Gateway::SetActingUser(const ActingUser& user) {
  actingUser_ = user;
  if (dbConnection_ && dbConnection_->isOpen() && !broken_) dbConnection_->setActingUser(user);
}

// Compares the file's identity, not its content: ordinary writes keep device and inode, while
// another file moved onto the same path has a different inode.
bool Gateway::FileChanged() const {
  if (!file_) return false;
  struct stat st {};
  if (::stat(file_->path.constData(), &st) != 0) return true;      // deleted
  return st.st_dev != file_->device || st.st_ino != file_->inode;  // replaced
}

Connection& Gateway::ReadyConnection() {
  if (!dbConnection_ || !dbConnection_->isOpen() || broken_ || FileChanged()) {
    if (inTransaction_) throw TransactionLost();
    if (connectionString_.isEmpty()) throw NotConnected();
    Reopen();
  }
  return *dbConnection_;
}

void Gateway::UseRemote(const QString& address, const SigningKeys& keys) {
  ReleaseResult();
  dataMode_ = kDataModeRemote;
  address_ = address;
  keys_ = keys;
}

void Gateway::SetRemoteSpaceFactory(RemoteSpaceFactory factory) {
  remoteSpaceFactory_ = std::move(factory);
}

void Gateway::SetConnectionOpener(ConnectionOpener opener) {
  connectionOpener_ = opener ? std::move(opener) : ConnectionOpener(OpenConnection);
}

void Gateway::CloseConnection() {
  Wipe(connectionString_);
  file_.reset();
  if (dbConnection_) {
    dbConnection_->close();
    dbConnection_.reset();
  }
}

std::unique_ptr<Connection> Gateway::OpenReader() {
  if (dataMode_ != kDataModeDirect) return nullptr;
  if (connectionString_.isEmpty()) throw NotConnected();
  const Waiting waiting(*this);
  // The window's own connection first: a file deleted or replaced is found there, as by
  // any request, and the engine's dialect is known.
  ReadyConnection();
  return connectionOpener_(connectionString_);
}

QString Gateway::ForEngine(const QString& sql) const {
  return rewritePlus_ ? RewritePlusConcat(sql) : sql;
}

QString Gateway::SignRequest(const QString& sql) const {
  if (dataMode_ != kDataModeRemote) return sql;
  return SignedText(sql, keys_);
}

void Gateway::PrepareResult() {
  ReleaseResult();
  if (dataMode_ == kDataModeRemote) {
    if (!remoteSpaceFactory_) {
      throw DatabaseError(QString(), kUnspecifiedFailure, QStringLiteral("沒有遠端資料服務"));
    }
    remoteSpace_ = remoteSpaceFactory_();
    remoteSpace_->SetRequestKey(keys_.AuthKey);
    remoteSpace_->SetIdentity(remoteUserId_, remoteProgram_);
    remoteObject_ = remoteSpace_->CreateObject(QString::fromLatin1(kRemoteClassName), address_);
  }
}

void Gateway::ReleaseResult() {
  sharedResult_.reset();
  // The object goes before the space that created it.
  remoteObject_.reset();
  remoteSpace_.reset();
}

ResultSet& Gateway::SharedResult() {
  if (!sharedResult_) {
    throw DatabaseError(QStringLiteral("HY010"), 0, QStringLiteral("沒有開啟的資料集"));
  }
  return *sharedResult_;
}

template <typename F>
auto Gateway::RemoteCall(F&& f) {
  if (remoteWaitNotice_) remoteWaitNotice_(true);
  // The destructor sends the closing notice, so it also goes out when the call throws.
  struct Done {
    const std::function<void(bool)>& notice;
    ~Done() {
      if (notice) notice(false);
    }
  } done{remoteWaitNotice_};
  return f();
}

void Gateway::OpenQuery(const QString& sql) {
  const Waiting waiting(*this);
  if (dataMode_ == kDataModeRemote) {
    QStringList args;
    if (!keys_.RemoteKey.isEmpty()) args << keys_.RemoteKey;
    args << SignRequest(sql);
    // A query changes nothing, so one that lost its connection is simply asked again.
    for (int attempt = 1;; ++attempt) {
      PrepareResult();
      try {
        sharedResult_ =
            std::make_unique<ResultSet>(RemoteCall([&] { return remoteObject_->Qry_Data(args); }));
        return;
      } catch (const DatabaseError& e) {
        if (attempt > 1 || !IsConnectionFailure(e)) throw;
      }
    }
  }
  PrepareResult();
  const QString text = ForEngine(sql);
  Connection& connection = ReadyConnection();
  try {
    sharedResult_ = std::make_unique<ResultSet>(connection.query(text));
  } catch (const DatabaseError& e) {
    if (!IsConnectionFailure(e) || connectionString_.isEmpty()) throw;
    broken_ = true;
    if (inTransaction_) throw TransactionLost();
    Reopen();
    sharedResult_ = std::make_unique<ResultSet>(dbConnection_->query(text));
  }
}

namespace {

const QString kBatchBegin = QStringLiteral("BEGIN TRANSACTION;\n");
const QString kBatchEnd = QStringLiteral(";\nCOMMIT TRANSACTION");

// `text` cut at each ';' outside single-quoted literals (a doubled quote stays inside).
QStringList SplitOutsideQuotes(const QString& text) {
  QStringList parts;
  bool quoted = false;
  qsizetype start = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == u'\'') {
      quoted = !quoted;
    } else if (text[i] == u';' && !quoted) {
      parts << text.mid(start, i - start).trimmed();
      start = i + 1;
    }
  }
  parts << text.mid(start).trimmed();
  return parts;
}

}  // namespace

QString AtomicBatch(const QStringList& statements) {
  return kBatchBegin + statements.join(QStringLiteral(";\n")) + kBatchEnd;
}

bool IsAtomicBatch(const QString& sql, QStringList* statements) {
  if (!sql.startsWith(kBatchBegin) || !sql.endsWith(kBatchEnd)) return false;
  const QStringList parts = SplitOutsideQuotes(
      sql.mid(kBatchBegin.size(), sql.size() - kBatchBegin.size() - kBatchEnd.size()));
  for (const QString& p : parts)
    if (p.isEmpty()) return false;
  if (statements) *statements = parts;
  return true;
}

void Gateway::ExecuteBatch(const QStringList& statements) {
  Connection& connection = ReadyConnection();
  const QString& dbms = connection.dbmsName();
  // SQLite takes its write lock at once, so that two batches never both read before writing.
  const bool sqlite = dbms.compare(QLatin1String("SQLite"), Qt::CaseInsensitive) == 0;
  const bool postgres = dbms.contains(QLatin1String("PostgreSQL"), Qt::CaseInsensitive);
  auto rollback = [&] {
    try {
      connection.execute(QStringLiteral("ROLLBACK"));
    } catch (const DatabaseError&) {
      // The failure ended the transaction already, or the connection is gone.
    }
  };
  try {
    connection.execute(sqlite     ? QStringLiteral("BEGIN IMMEDIATE")
                       : postgres ? QStringLiteral("BEGIN")
                                  : QStringLiteral("BEGIN TRANSACTION"));
    for (const QString& s : statements) {
      connection.execute(ForEngine(s));
      const qint64 rows = connection.changedRows();
      if (rows < 0) {
        throw DatabaseError(QStringLiteral("HY000"), 0,
                            QStringLiteral("the database does not tell how many rows a "
                                           "statement changed"));
      }
      if (rows == 0) {
        rollback();
        lastRowCount_ = 0;
        return;
      }
    }
  } catch (const DatabaseError& e) {
    rollback();
    if (IsConnectionFailure(e)) broken_ = true;
    throw;
  }
  try {
    connection.execute(QStringLiteral("COMMIT"));
  } catch (const DatabaseError& e) {
    if (!IsConnectionFailure(e)) {
      rollback();
      throw;
    }
    broken_ = true;
    throw OutcomeUnknownError(e);
  }
  lastRowCount_ = 1;
}

bool Gateway::ExecuteStatement(const QString& sql) {
  lastRowCount_ = -1;
  if (dataMode_ == kDataModeRemote) return RemoteExecute(sql, true);
  const Waiting waiting(*this);
  PrepareResult();
  if (QStringList statements; IsAtomicBatch(sql, &statements)) {
    ExecuteBatch(statements);
    ReleaseResult();
    return true;
  }
  const QString text = ForEngine(sql);
  Connection& connection = ReadyConnection();
  try {
    connection.execute(text);
  } catch (const DatabaseError& e) {
    if (!IsConnectionFailure(e) || connectionString_.isEmpty()) throw;
    broken_ = true;
    if (inTransaction_) throw TransactionLost();
    // It may have run: never sent again here; the caller finds out.
    if (!CannotHaveRun(e)) throw OutcomeUnknownError(e);
    Reopen();
    try {
      dbConnection_->execute(text);
    } catch (const DatabaseError& again) {
      if (!IsConnectionFailure(again) || CannotHaveRun(again)) throw;
      broken_ = true;
      throw OutcomeUnknownError(again);
    }
  }
  lastRowCount_ = dbConnection_->changedRows();
  ReleaseResult();
  return true;
}

void Gateway::BeginTransaction() {
  if (dataMode_ == kDataModeRemote) {
    throw DatabaseError(QStringLiteral("HYC00"), kUnspecifiedFailure,
                        QStringLiteral("遠端模式不能在一個交易內執行多個指令"));
  }
  if (inTransaction_) {
    throw DatabaseError(QStringLiteral("25000"), kUnspecifiedFailure,
                        QStringLiteral("交易已經開始"));
  }
  const Waiting waiting(*this);
  ReleaseResult();
  ReadyConnection().begin();
  inTransaction_ = true;
}

void Gateway::CommitTransaction() {
  if (!inTransaction_) {
    throw DatabaseError(QStringLiteral("25000"), kUnspecifiedFailure,
                        QStringLiteral("沒有開始的交易"));
  }
  const Waiting waiting(*this);
  ReleaseResult();
  inTransaction_ = false;
  if (broken_ || !dbConnection_ || !dbConnection_->isOpen()) throw TransactionLost();
  try {
    dbConnection_->commit();
  } catch (const DatabaseError& e) {
    if (!IsConnectionFailure(e)) {
      // Refused (a deferred constraint, a serialization failure): nothing was kept.
      try {
        dbConnection_->rollback();
      } catch (const DatabaseError&) {
      }
      throw;
    }
    broken_ = true;
    // The commit went out and no answer came: it may have been kept.
    throw OutcomeUnknownError(e);
  }
}

void Gateway::RollbackTransaction() {
  if (!inTransaction_) return;
  inTransaction_ = false;
  const Waiting waiting(*this);
  ReleaseResult();
  if (broken_ || !dbConnection_ || !dbConnection_->isOpen()) return;
  try {
    dbConnection_->rollback();
  } catch (const DatabaseError& e) {
    // A connection that cannot roll back is given up: the database ends its transaction.
    broken_ = true;
    throw;
  }
}

bool Gateway::RemoteExecute(const QString& sql, bool showErrors) {
  lastRowCount_ = -1;
  bool carriedOut = false;
  bool raised = false;
  qint32 errorNumber = 0;
  QString description;
  std::optional<DatabaseError> unknownOutcome;
  const QString signedCopy = SignRequest(sql);
  try {
    const Waiting waiting(*this);  // the failure boxes below are not part of the wait
    QStringList args;
    if (!keys_.RemoteKey.isEmpty()) args << keys_.RemoteKey;
    args << signedCopy;
    for (int attempt = 1;; ++attempt) {
      PrepareResult();
      try {
        carriedOut = RemoteCall([&] { return remoteObject_->proc_data(args); });
        lastRowCount_ = remoteObject_->RowsChanged();
        break;
      } catch (const DatabaseError& e) {
        // Repeated only when the request never reached the server.
        if (attempt > 1 || e.sqlState() != QLatin1String("08001")) throw;
      }
    }
  } catch (const DatabaseError& e) {
    raised = true;
    // An error always has a number, so it is never mistaken for success below.
    errorNumber = e.nativeCode() != 0 ? e.nativeCode() : kUnspecifiedFailure;
    description = e.message();
    // The request went out and no answer came: the server may have carried it out.
    const FailureKind kind = KindOf(e);
    if (errorNumber != kAbortLimitReached &&
        (kind == FailureKind::ConnectionLost || kind == FailureKind::TimedOut ||
         kind == FailureKind::OutcomeUnknown)) {
      unknownOutcome = kind == FailureKind::OutcomeUnknown ? e : OutcomeUnknownError(e);
    }
  }

  if (showErrors && unknownOutcome) {
    // Not "執行失敗！": that would tell the user it was not stored.
    ShowMessage(ErrorText(*unknownOutcome), MessageIcon::Warning, kDatabaseErrorTitle);
  } else if (showErrors) {
    const QString cr(QChar(13));
    if (!carriedOut || raised) ShowMessage(QStringLiteral("執行失敗！"), MessageIcon::Warning);
    if (errorNumber == kAbortLimitReached) {
      ShowMessage(QStringLiteral("網路壅塞造成功能並未執行成功，請將此狀況告知系統人員：") + cr +
                      cr + description + cr + cr + signedCopy,
                  MessageIcon::Error, QStringLiteral("SQL 問題"));
    } else if (errorNumber != 0) {
      ShowMessage(QStringLiteral("執行錯誤，請將此狀況告知系統人員：") + cr + cr +
                      QStringLiteral("Error Code:") + QString::number(errorNumber) + cr +
                      description + cr + cr + signedCopy,
                  MessageIcon::Error, QStringLiteral("SQL 問題"));
    }
  }
  ReleaseResult();
  return carriedOut && !raised;
}

}  // namespace hx
