#include "data/gateway.h"

#include "common/message_service.h"
#include "data/database_error.h"
#include "data/dialect.h"

#include <utility>

namespace hx {
namespace {

constexpr qint32 kAbortLimitReached = static_cast<qint32>(0x80040E31);   // DB_E_ABORTLIMITREACHED
constexpr qint32 kUnspecifiedFailure = static_cast<qint32>(0x80004005);  // E_FAIL

}  // namespace

// The span of one request, told to the activity observer; inner spans tell nothing.
class Gateway::Waiting {
 public:
  explicit Waiting(Gateway& g) : g_(g) {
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

Gateway::Gateway() : remoteSpaceFactory_(HttpRemoteSpaceFactory()) {}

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
  dbConnection_.reset();  // dropping the old connection closes it
  std::unique_ptr<Connection> connection = OpenConnection(connectionString);
  rewritePlus_ = !IsSqlServerDialect(connection->dbmsName());
  dbConnection_ = std::move(connection);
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

void Gateway::CloseConnection() {
  if (dbConnection_) {
    dbConnection_->close();
    dbConnection_.reset();
  }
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
    remoteObject_ = remoteSpace_->CreateObject(QString::fromLatin1(kRemoteClassName), address_);
  }
}

void Gateway::ReleaseResult() {
  sharedResult_.reset();
  remoteObject_.reset();
  remoteSpace_.reset();
}

ResultSet& Gateway::SharedResult() {
  if (!sharedResult_) {
    throw DatabaseError(QStringLiteral("HY010"), 0, QStringLiteral("沒有開啟的資料集"));
  }
  return *sharedResult_;
}

void Gateway::OpenQuery(const QString& sql) {
  const Waiting waiting(*this);
  PrepareResult();
  if (dataMode_ == kDataModeRemote) {
    QStringList args;
    if (!keys_.RemoteKey.isEmpty()) args << keys_.RemoteKey;
    args << SignRequest(sql);
    sharedResult_ = std::make_unique<ResultSet>(remoteObject_->Qry_Data(args));
    return;
  }
  if (!dbConnection_ || !dbConnection_->isOpen()) {
    throw DatabaseError(QStringLiteral("08003"), 0, QStringLiteral("資料庫尚未連線"));
  }
  sharedResult_ = std::make_unique<ResultSet>(dbConnection_->query(ForEngine(sql)));
}

bool Gateway::ExecuteStatement(const QString& sql) {
  if (dataMode_ == kDataModeRemote) return RemoteExecute(sql, true);
  const Waiting waiting(*this);
  PrepareResult();
  if (!dbConnection_ || !dbConnection_->isOpen()) {
    throw DatabaseError(QStringLiteral("08003"), 0, QStringLiteral("資料庫尚未連線"));
  }
  dbConnection_->execute(ForEngine(sql));
  ReleaseResult();
  return true;
}

bool Gateway::RemoteExecute(const QString& sql, bool showErrors) {
  bool carriedOut = false;
  bool raised = false;
  qint32 errorNumber = 0;
  QString description;
  const QString signedCopy = SignRequest(sql);
  try {
    const Waiting waiting(*this);  // the failure boxes below are not part of the wait
    PrepareResult();
    QStringList args;
    if (!keys_.RemoteKey.isEmpty()) args << keys_.RemoteKey;
    args << signedCopy;
    carriedOut = remoteObject_->proc_data(args);
  } catch (const DatabaseError& e) {
    raised = true;
    // An error always has a number, so it is never mistaken for success below.
    errorNumber = e.nativeCode() != 0 ? e.nativeCode() : kUnspecifiedFailure;
    description = e.message();
  }

  if (showErrors) {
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
