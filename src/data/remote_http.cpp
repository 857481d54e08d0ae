#include "data/remote_http.h"

#include "data/database_error.h"
#include "data/signing.h"
#include "data/wire_format.h"

#include <httplib.h>

#include <QUrl>

#include <mutex>
#include <optional>
#include <utility>

namespace hx {
namespace {

using Clock = std::chrono::steady_clock;

// Where the requests of one address go.
struct Endpoint {
  bool https = false;
  std::string host;
  int port = 0;
  std::string path;                                      // of the POST, at least "/"
  QString shown;                                         // the address as messages show it
  std::optional<std::chrono::milliseconds> readTimeout;  // "#ReadTimeout=ms"
};

[[noreturn]] void Fail(const char* sqlState, qint32 number, const QString& message) {
  throw DatabaseError(QString::fromLatin1(sqlState), number, message);
}

Endpoint ParseAddress(const QString& address) {
  const QUrl url(address, QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  const QString shown =
      url.isValid() ? url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveFragment) : address;
  if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
      url.host().isEmpty()) {
    Fail("08001", wire::kErrInvalidUrl,
         QStringLiteral("應用程式伺服器位址無效：%1（應為 http://主機:埠/ 或 https://主機:埠/）")
             .arg(shown));
  }
  if (!url.userInfo().isEmpty()) {
    Fail("08001", wire::kErrInvalidUrl,
         QStringLiteral("應用程式伺服器位址不可含帳號或密碼：%1").arg(shown));
  }
  Endpoint e;
  e.https = scheme == QLatin1String("https");
  e.host = url.host(QUrl::FullyEncoded).toStdString();
  e.port = url.port(e.https ? 443 : 80);
  QString path = url.path(QUrl::FullyEncoded);
  if (path.isEmpty()) path = QStringLiteral("/");
  if (url.hasQuery()) path += QLatin1Char('?') + url.query(QUrl::FullyEncoded);
  e.path = path.toStdString();
  e.shown = shown;
  // Client-side settings after "#": "ReadTimeout=ms".
  for (const QString& item : url.fragment().split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
    const QString key = item.section(QLatin1Char('='), 0, 0).trimmed();
    if (key.compare(QLatin1String("ReadTimeout"), Qt::CaseInsensitive) != 0) continue;
    bool ok = false;
    const int ms = item.section(QLatin1Char('='), 1).trimmed().toInt(&ok);
    if (!ok || ms <= 0) {
      Fail("08001", wire::kErrInvalidUrl,
           QStringLiteral("應用程式伺服器位址的 ReadTimeout 必須是正的毫秒數：%1").arg(address));
    }
    e.readTimeout = std::chrono::milliseconds(ms);
  }
  return e;
}

// One kept-alive HTTP connection to one address, used by one request at a time.
struct Connection {
  Endpoint endpoint;
  std::unique_ptr<httplib::ClientImpl> client;
  // When the connection last carried a reply; only meaningful while `client` is set.
  Clock::time_point lastReply;
  bool used = false;
  std::mutex mutex;
};

std::unique_ptr<httplib::ClientImpl> NewClient(const Endpoint& e, const HttpRemoteOptions& o) {
  std::unique_ptr<httplib::ClientImpl> client;
  if (e.https) {
    auto ssl = std::make_unique<httplib::SSLClient>(e.host, e.port);
    ssl->enable_server_certificate_verification(true);
    if (!o.caCertFile.isEmpty()) ssl->set_ca_cert_path(o.caCertFile.toStdString());
    client = std::move(ssl);
  } else {
    client = std::make_unique<httplib::ClientImpl>(e.host, e.port);
  }
  // Without it every kept-alive request waits for the delayed acknowledgement (~40-90 ms).
  client->set_tcp_nodelay(true);
  client->set_keep_alive(true);
  client->set_follow_location(false);
  client->set_connection_timeout(o.connectTimeout);
  client->set_read_timeout(e.readTimeout.value_or(o.readTimeout));
  client->set_write_timeout(o.writeTimeout);
  return client;
}

[[noreturn]] void TransportFailure(const Endpoint& e, httplib::Error error, Clock::duration took,
                                   const HttpRemoteOptions& o) {
  const QString detail = QString::fromStdString(httplib::to_string(error));
  switch (error) {
    case httplib::Error::Connection:
    case httplib::Error::BindIPAddress:
      Fail("08001", wire::kErrCannotConnect,
           QStringLiteral("無法連接應用程式伺服器 %1（%2）").arg(e.shown, detail));
    case httplib::Error::ConnectionTimeout:
      Fail("HYT01", wire::kErrTimeout,
           QStringLiteral("連接應用程式伺服器 %1 逾時（%2 毫秒）")
               .arg(e.shown)
               .arg(o.connectTimeout.count()));
    case httplib::Error::SSLConnection:
      Fail("08001", wire::kErrSecureChannel,
           QStringLiteral("無法與應用程式伺服器 %1 建立安全連線（%2）").arg(e.shown, detail));
    case httplib::Error::SSLServerVerification:
    case httplib::Error::SSLLoadingCerts:
      Fail("08001", wire::kErrSecureFailure,
           QStringLiteral("應用程式伺服器 %1 的憑證無法驗證（%2）").arg(e.shown, detail));
    case httplib::Error::Read:
      // A read that ran out of time and one cut off by the peer both end here.
      if (const auto limit = e.readTimeout.value_or(o.readTimeout);
          took + std::chrono::milliseconds(50) >= limit) {
        Fail("HYT00", wire::kErrTimeout,
             QStringLiteral("應用程式伺服器 %1 逾時未回覆（%2 毫秒）")
                 .arg(e.shown)
                 .arg(limit.count()));
      }
      Fail("08S01", wire::kErrConnectionAborted,
           QStringLiteral("應用程式伺服器 %1 中斷了連線（%2）").arg(e.shown, detail));
    case httplib::Error::Write:
      Fail("08S01", wire::kErrConnectionAborted,
           QStringLiteral("無法將要求送到應用程式伺服器 %1（%2）").arg(e.shown, detail));
    default:
      Fail("08S01", wire::kErrUnspecified,
           QStringLiteral("與應用程式伺服器 %1 通訊失敗（%2）").arg(e.shown, detail));
  }
}

class HttpRemoteObject : public RemoteObject {
 public:
  HttpRemoteObject(std::shared_ptr<Connection> connection, QString className,
                   HttpRemoteOptions options, QByteArray requestKey)
      : connection_(std::move(connection)),
        className_(std::move(className)),
        options_(std::move(options)),
        requestKey_(std::move(requestKey)) {}

  ResultSet Qry_Data(const QStringList& args) override {
    wire::Reply reply = Call(QString::fromLatin1(wire::kMethodQuery), args);
    if (auto* rows = std::get_if<ResultSet>(&reply)) return std::move(*rows);
    Fail("08S01", wire::kErrInvalidReply,
         QStringLiteral("應用程式伺服器 %1 對 Qry_Data 的回覆不是資料集")
             .arg(connection_->endpoint.shown));
  }

  bool proc_data(const QStringList& args) override {
    wire::Reply reply = Call(QString::fromLatin1(wire::kMethodStatement), args);
    if (const bool* done = std::get_if<bool>(&reply)) return *done;
    Fail("08S01", wire::kErrInvalidReply,
         QStringLiteral("應用程式伺服器 %1 對 proc_data 的回覆不是布林值")
             .arg(connection_->endpoint.shown));
  }

 private:
  httplib::Headers AuthHeaders(const std::string& path, const std::string& body) const {
    if (requestKey_.isEmpty()) return {};
    const std::string timestamp =
        std::to_string(std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count());
    const std::string nonce = auth::NewNonce();
    return {
        {auth::kTimestampHeader, timestamp},
        {auth::kNonceHeader, nonce},
        {auth::kMacHeader, auth::RequestMac(requestKey_, "POST", path, timestamp, nonce, body)}};
  }

  wire::Reply Call(const QString& method, const QStringList& args) {
    const std::string body = wire::EncodeRequest({className_, method, args});
    const bool statement = method == QLatin1String(wire::kMethodStatement);
    const Endpoint& e = connection_->endpoint;
    std::lock_guard lock(connection_->mutex);
    std::optional<httplib::Result> res;
    for (int attempt = 0;; ++attempt) {
      if (statement && connection_->client && connection_->used &&
          Clock::now() - connection_->lastReply > options_.statementReuseLimit) {
        connection_->client.reset();
      }
      if (!connection_->client) {
        connection_->client = NewClient(e, options_);
        connection_->used = false;
      }
      const bool reused = connection_->used;
      const Clock::time_point start = Clock::now();
      // A fresh nonce and MAC on every attempt: the server refuses a nonce it has seen.
      res.emplace(
          connection_->client->Post(e.path, AuthHeaders(e.path, body), body, wire::kContentType));
      if (*res) break;
      // Start the next request on a fresh connection.
      connection_->client.reset();
      const httplib::Error error = res->error();
      // A write that failed never delivered a whole request; a connect never sent one.
      const bool cannotHaveRun =
          error == httplib::Error::Write || error == httplib::Error::Connection;
      if (attempt == 0 && reused && (!statement || cannotHaveRun)) continue;
      TransportFailure(e, error, Clock::now() - start, options_);
    }
    connection_->used = true;
    connection_->lastReply = Clock::now();
    wire::Reply reply;
    try {
      reply = wire::DecodeReply((*res)->body);
    } catch (const wire::FormatError& error) {
      connection_->client.reset();
      const QString status = QString::number((*res)->status);
      Fail("08S01", error.number(),
           QStringLiteral("應用程式伺服器 %1 的回覆不是約定的資料格式（HTTP %2）：%3")
               .arg(e.shown, status, error.text()));
    } catch (const DatabaseError& error) {
      connection_->client.reset();
      Fail("08S01", wire::kErrInvalidReply,
           QStringLiteral("應用程式伺服器 %1 的回覆資料有誤：%2").arg(e.shown, error.message()));
    }
    const auto* error = std::get_if<wire::Error>(&reply);
    if (!error && (*res)->status != 200) {
      connection_->client.reset();
      Fail("08S01", wire::kErrInvalidReply,
           QStringLiteral("應用程式伺服器 %1 回覆了 HTTP %2 卻沒有錯誤說明")
               .arg(e.shown)
               .arg((*res)->status));
    }
    if (error) {
      // An error always carries a number, so a caller never takes it for success.
      throw DatabaseError(error->sqlState,
                          error->number != 0 ? error->number : wire::kErrUnspecified,
                          error->description);
    }
    return reply;
  }

  std::shared_ptr<Connection> connection_;
  QString className_;
  HttpRemoteOptions options_;
  QByteArray requestKey_;
};

// The connections a factory keeps alive, shared by every RemoteSpace it makes.
class ConnectionCache {
 public:
  explicit ConnectionCache(HttpRemoteOptions options) : options_(std::move(options)) {}

  std::shared_ptr<Connection> For(const QString& address) {
    std::lock_guard lock(mutex_);
    if (!current_ || address != address_) {
      auto connection = std::make_shared<Connection>();
      connection->endpoint = ParseAddress(address);
      current_ = std::move(connection);
      address_ = address;
    }
    return current_;
  }
  const HttpRemoteOptions& options() const { return options_; }

 private:
  HttpRemoteOptions options_;
  std::mutex mutex_;
  QString address_;
  std::shared_ptr<Connection> current_;
};

class HttpRemoteSpace : public RemoteSpace {
 public:
  explicit HttpRemoteSpace(std::shared_ptr<ConnectionCache> cache) : cache_(std::move(cache)) {}

  void SetRequestKey(const QByteArray& key) override { requestKey_ = key; }

  std::unique_ptr<RemoteObject> CreateObject(const QString& className,
                                             const QString& address) override {
    return std::make_unique<HttpRemoteObject>(cache_->For(address), className, cache_->options(),
                                              requestKey_);
  }

 private:
  std::shared_ptr<ConnectionCache> cache_;
  QByteArray requestKey_;
};

}  // namespace

RemoteSpaceFactory HttpRemoteSpaceFactory(const HttpRemoteOptions& options) {
  auto cache = std::make_shared<ConnectionCache>(options);
  return [cache]() -> std::unique_ptr<RemoteSpace> {
    return std::make_unique<HttpRemoteSpace>(cache);
  };
}

RemoteSpaceFactory HttpRemoteSpaceFactory() { return HttpRemoteSpaceFactory(HttpRemoteOptions{}); }

}  // namespace hx
