#include "data/remote_http.h"

#include "common/sign_in_service.h"
#include "common/wipe.h"
#include "data/database_error.h"
#include "data/signing.h"
#include "data/wire_format.h"

#include <QUrl>

#include <openssl/crypto.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <cerrno>

#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace hx {
namespace {

using Clock = std::chrono::steady_clock;

// Tries of the sign-in dialog before the sign-in is given up.
constexpr int kServerSignInAttempts = 3;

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
  // User info and fragment are cut from the text for messages, so a password in a parsable address
  // does not reach the message that refuses it.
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
    // Other settings are passed over. "#ReadTimeout=5000" gives five seconds; "0", "5s" or an
    // empty value is refused, and of several the last one counts.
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

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = net::ssl;
using Response = http::response<http::string_body>;

// Why an exchange ended without a reply.
enum class Failure {
  Connect,
  // Also used when the TLS handshake runs out of time.
  ConnectTimeout,
  Tls,
  Verification,
  LoadingCerts,
  Read,
  ReadTimeout,
  Write
};

struct TransportError {
  Failure failure;
  std::string detail;
};

// One HTTP(S) connection to one address: a request goes out in one write, its reply is
// read whole, and the connection is kept for the next one unless the server ends it.
// Every wait has its limit: the operations run on the connection's own loop, bounded by
// the socket's deadline.
class HttpConnection {
 public:
  HttpConnection(Endpoint e, HttpRemoteOptions o)
      : endpoint_(std::move(e)), options_(std::move(o)) {}

  // The reply, or why there is none; after a failure the connection is not used again.
  // A `secret` body (a sign-in's password) is wiped from the request once written.
  std::variant<Response, TransportError> Post(
      const std::string& body, std::vector<std::pair<std::string, std::string>> headers,
      bool secret = false) {
    // A server ends an idle connection on its own: a request must not go out on one that
    // it has already closed.
    if (socket_ && !StillOpen()) Close();
    if (!socket_) {
      if (std::optional<TransportError> failed = Open()) return *failed;
    }
    http::request<http::string_body> req{http::verb::post, endpoint_.path, 11};
    req.set(http::field::host, endpoint_.host + ":" + std::to_string(endpoint_.port));
    req.set(http::field::content_type, wire::kContentType);
    for (auto& [name, value] : headers) req.set(name, std::move(value));
    req.body() = body;
    req.prepare_payload();

    // The header and the body leave in one write.
    socket_->expires_after(options_.writeTimeout);
    beast::error_code ec = tls_ ? Wait([&](auto done) { http::async_write(*tls_, req, done); })
                                : Wait([&](auto done) { http::async_write(*socket_, req, done); });
    if (secret) OPENSSL_cleanse(req.body().data(), req.body().size());
    if (ec) return Failed(Failure::Write, ec);

    http::response_parser<http::string_body> parser;
    // How large a result may be is the server's to bound, not the transport's.
    parser.body_limit(std::numeric_limits<std::uint64_t>::max());
    socket_->expires_after(endpoint_.readTimeout.value_or(options_.readTimeout));
    ec = tls_ ? Wait([&](auto done) { http::async_read(*tls_, buffer_, parser, done); })
              : Wait([&](auto done) { http::async_read(*socket_, buffer_, parser, done); });
    if (ec) return Failed(ec == beast::error::timeout ? Failure::ReadTimeout : Failure::Read, ec);
    socket_->expires_never();
    Response res = parser.release();
    if (!res.keep_alive()) Close();
    return res;
  }

 private:
  // Runs one operation to its end.
  template <class Start>
  beast::error_code Wait(Start start) {
    // Stays in place if the handler never runs, so that case counts as a failure.
    beast::error_code result = net::error::would_block;
    // The handler writes to a local by reference, which holds because run() returns only after the
    // operation has finished. Extra arguments, such as byte counts, are dropped.
    start([&result](beast::error_code ec, auto&&...) { result = ec; });
    // A loop that has run out of work stays stopped; without restart() the next run() would return
    // at once.
    ioc_.restart();
    ioc_.run();
    return result;
  }

  // Between requests nothing may arrive: readable bytes (a TLS close alert) or the end of
  // the stream both mean the server has let the connection go.
  bool StillOpen() {
    char byte;
    // Peeks without waiting and without consuming: -1 with EAGAIN means a quiet, open stream, 0
    // its end, 1 unexpected data.
    const ssize_t n = ::recv(socket_->socket().native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }

  TransportError Failed(Failure failure, beast::error_code ec) {
    Close();
    return TransportError{failure, ec.message()};
  }

  void Close() {
    // The TLS stream refers to socket_, so it goes first.
    tls_.reset();
    if (socket_) {
      beast::error_code ignored;
      socket_->socket().shutdown(net::ip::tcp::socket::shutdown_both, ignored);
      socket_->close();
    }
    socket_.reset();
    // Bytes left from the old stream would be read as the start of the next reply.
    buffer_.clear();
  }

  std::optional<TransportError> Open() {
    beast::error_code ec;
    net::ip::tcp::resolver resolver(ioc_);
    const auto found = resolver.resolve(endpoint_.host, std::to_string(endpoint_.port), ec);
    if (ec) return TransportError{Failure::Connect, ec.message()};
    socket_.emplace(ioc_);
    socket_->expires_after(options_.connectTimeout);
    ec = Wait([&](auto done) { socket_->async_connect(found, done); });
    if (ec) {
      Close();
      return TransportError{
          ec == beast::error::timeout ? Failure::ConnectTimeout : Failure::Connect, ec.message()};
    }
    // Without it every kept-alive request waits for the delayed acknowledgement.
    socket_->socket().set_option(net::ip::tcp::no_delay(true), ec);
    if (endpoint_.https) {
      if (std::optional<TransportError> failed = Secure()) {
        // A socket left behind after a failed certificate load would let a later Post skip Open()
        // and send in plain text, hence the Close().
        Close();
        return failed;
      }
    }
    return std::nullopt;
  }

  std::optional<TransportError> Secure() {
    beast::error_code ec;
    // Built once and kept over reconnects; a context whose certificates failed to load is not
    // stored.
    if (!tlsContext_) {
      ssl::context context(ssl::context::tls_client);
      context.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                          ssl::context::no_sslv3 | ssl::context::no_tlsv1 |
                          ssl::context::no_tlsv1_1);
      // A given file replaces the system's certificates, it does not add to them.
      if (options_.caCertFile.isEmpty()) {
        context.set_default_verify_paths(ec);
      } else {
        context.load_verify_file(options_.caCertFile.toStdString(), ec);
      }
      if (ec) return TransportError{Failure::LoadingCerts, ec.message()};
      context.set_verify_mode(ssl::verify_peer);
      tlsContext_.emplace(std::move(context));
    }
    tls_.emplace(*socket_, *tlsContext_);
    SSL* handle = tls_->native_handle();
    // The certificate must name the address asked for: its IP address, or its host name.
    X509_VERIFY_PARAM* param = SSL_get0_param(handle);
    beast::error_code notAnAddress;
    // Parsed only to tell an IP address from a name. A name is also sent as SNI, by which a server
    // can pick its certificate; SNI does not allow IP addresses.
    net::ip::make_address(endpoint_.host, notAnAddress);
    if (!notAnAddress) {
      X509_VERIFY_PARAM_set1_ip_asc(param, endpoint_.host.c_str());
    } else {
      X509_VERIFY_PARAM_set1_host(param, endpoint_.host.c_str(), endpoint_.host.size());
      SSL_set_tlsext_host_name(handle, endpoint_.host.c_str());
    }
    // The handshake gets the full limit anew, so connecting and securing together may take up to
    // twice connectTimeout.
    socket_->expires_after(options_.connectTimeout);
    ec = Wait([&](auto done) { tls_->async_handshake(ssl::stream_base::client, done); });
    if (!ec) return std::nullopt;
    if (ec == beast::error::timeout) return TransportError{Failure::ConnectTimeout, ec.message()};
    // The handshake error alone does not tell a refused certificate from other TLS trouble; the
    // verify result does and gives the reason.
    const long verified = SSL_get_verify_result(handle);
    if (verified != X509_V_OK) {
      return TransportError{Failure::Verification, X509_verify_cert_error_string(verified)};
    }
    return TransportError{Failure::Tls, ec.message()};
  }

  Endpoint endpoint_;
  HttpRemoteOptions options_;
  // Declaration order matters: members are destroyed in reverse, so the TLS stream goes before the
  // socket and the context, and those before the loop.
  net::io_context ioc_{1};
  std::optional<ssl::context> tlsContext_;
  std::optional<beast::tcp_stream> socket_;
  // Over socket_ (by reference) for an https address.
  std::optional<beast::ssl_stream<beast::tcp_stream&>> tls_;
  beast::flat_buffer buffer_;
};

// One kept-alive HTTP connection to one address, used by one request at a time.
struct Connection {
  Endpoint endpoint;
  std::unique_ptr<HttpConnection> client;
  // When the connection last carried a reply; only meaningful while `client` is set.
  Clock::time_point lastReply;
  bool used = false;
  // The session of the last sign-in at this address (empty before), and its account, offered
  // in the dialog when a session has to be signed in again.
  std::string session;
  QString account;
  std::mutex mutex;
};

QString DesktopAccount() {
  const passwd* pw = ::getpwuid(::geteuid());
  return pw && pw->pw_name ? QString::fromLocal8Bit(pw->pw_name) : QString();
}

[[noreturn]] void TransportFailure(const Endpoint& e, const TransportError& error,
                                   const HttpRemoteOptions& o) {
  const QString detail = QString::fromStdString(error.detail);
  switch (error.failure) {
    case Failure::Connect:
      Fail("08001", wire::kErrCannotConnect,
           QStringLiteral("無法連接應用程式伺服器 %1（%2）").arg(e.shown, detail));
    case Failure::ConnectTimeout:
      Fail("HYT01", wire::kErrTimeout,
           QStringLiteral("連接應用程式伺服器 %1 逾時（%2 毫秒）")
               .arg(e.shown)
               .arg(o.connectTimeout.count()));
    case Failure::Tls:
      Fail("08001", wire::kErrSecureChannel,
           QStringLiteral("無法與應用程式伺服器 %1 建立安全連線（%2）").arg(e.shown, detail));
    case Failure::Verification:
    case Failure::LoadingCerts:
      Fail("08001", wire::kErrSecureFailure,
           QStringLiteral("應用程式伺服器 %1 的憑證無法驗證（%2）").arg(e.shown, detail));
    case Failure::ReadTimeout:
      Fail("HYT00", wire::kErrTimeout,
           QStringLiteral("應用程式伺服器 %1 逾時未回覆（%2 毫秒）")
               .arg(e.shown)
               .arg(e.readTimeout.value_or(o.readTimeout).count()));
    case Failure::Read:
      Fail("08S01", wire::kErrConnectionAborted,
           QStringLiteral("應用程式伺服器 %1 中斷了連線（%2）").arg(e.shown, detail));
    case Failure::Write:
      Fail("08S01", wire::kErrConnectionAborted,
           QStringLiteral("無法將要求送到應用程式伺服器 %1（%2）").arg(e.shown, detail));
  }
  // Reached only by a value outside the enum; it keeps the function from returning, as
  // [[noreturn]] demands.
  Fail("08S01", wire::kErrUnspecified,
       QStringLiteral("與應用程式伺服器 %1 通訊失敗（%2）").arg(e.shown, detail));
}

class HttpRemoteObject : public RemoteObject {
 public:
  HttpRemoteObject(std::shared_ptr<Connection> connection, QString className,
                   HttpRemoteOptions options, QByteArray requestKey, QString userId,
                   QString program)
      : connection_(std::move(connection)),
        className_(std::move(className)),
        options_(std::move(options)),
        requestKey_(std::move(requestKey)),
        userId_(std::move(userId)),
        program_(program.toStdString()) {}

  ResultSet Qry_Data(const QStringList& args) override {
    wire::Reply reply = Call(QString::fromLatin1(wire::kMethodQuery), args);
    if (auto* rows = std::get_if<ResultSet>(&reply)) return std::move(*rows);
    // A remote error has already been thrown by Call(), so what is left here is a reply of the
    // wrong kind.
    Fail("08S01", wire::kErrInvalidReply,
         QStringLiteral("應用程式伺服器 %1 對 Qry_Data 的回覆不是資料集")
             .arg(connection_->endpoint.shown));
  }

  bool proc_data(const QStringList& args) override {
    changedRows_ = -1;
    wire::Reply reply = Call(QString::fromLatin1(wire::kMethodStatement), args, &changedRows_);
    if (const bool* done = std::get_if<bool>(&reply)) return *done;
    Fail("08S01", wire::kErrInvalidReply,
         QStringLiteral("應用程式伺服器 %1 對 proc_data 的回覆不是布林值")
             .arg(connection_->endpoint.shown));
  }
  qint64 RowsChanged() const override { return changedRows_; }

 private:
  // The MAC headers, and the session's when `signedIn`.
  std::vector<std::pair<std::string, std::string>> AuthHeaders(const std::string& path,
                                                               const std::string& body,
                                                               bool signedIn) const {
    if (requestKey_.isEmpty()) return {};
    const std::string timestamp =
        std::to_string(std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count());
    const std::string nonce = auth::NewNonce();
    const auth::SessionFields session{connection_->session, program_};
    std::vector<std::pair<std::string, std::string>> headers{
        {auth::kTimestampHeader, timestamp},
        {auth::kNonceHeader, nonce},
        {auth::kMacHeader, auth::RequestMac(requestKey_, "POST", path, timestamp, nonce,
                                            signedIn ? &session : nullptr, body)}};
    if (signedIn) {
      headers.emplace_back(auth::kSessionHeader, connection_->session);
      headers.emplace_back(auth::kProgramHeader, program_);
    }
    return headers;
  }

  // One exchange of `body`, on the kept-alive connection or a fresh one. A kept-alive
  // connection found lost is replaced and the request sent once more: when `repeatable`
  // always, otherwise only when it cannot have reached the server.
  Response Exchange(const std::string& body, bool repeatable, bool signedIn, bool secret) {
    const Endpoint& e = connection_->endpoint;
    for (int attempt = 0;; ++attempt) {
      if (!repeatable && connection_->client && connection_->used &&
          Clock::now() - connection_->lastReply > options_.statementReuseLimit) {
        connection_->client.reset();
      }
      if (!connection_->client) {
        connection_->client = std::make_unique<HttpConnection>(e, options_);
        connection_->used = false;
      }
      const bool reused = connection_->used;
      // A fresh nonce and MAC on every attempt: the server refuses a nonce it has seen.
      auto outcome = connection_->client->Post(body, AuthHeaders(e.path, body, signedIn), secret);
      if (auto* reply = std::get_if<Response>(&outcome)) {
        connection_->used = true;
        connection_->lastReply = Clock::now();
        return std::move(*reply);
      }
      // Start the next request on a fresh connection.
      connection_->client.reset();
      const TransportError& error = std::get<TransportError>(outcome);
      // A write that failed never delivered a whole request; a connect never sent one.
      const bool cannotHaveRun =
          error.failure == Failure::Write || error.failure == Failure::Connect;
      if (attempt == 0 && reused && (repeatable || cannotHaveRun)) continue;
      TransportFailure(e, error, options_);
    }
  }

  // Signs in to the server through the sign-in dialog, up to three times; throws
  // DatabaseError when the user gives up, the server refuses, or there is no dialog.
  void SignIn() {
    const Endpoint& e = connection_->endpoint;
    SignInService* dialog = SignIns();
    if (!dialog) {
      Fail("28000", wire::kErrNoSession,
           QStringLiteral("應用程式伺服器 %1 要求登入，但這裡無法顯示登入視窗").arg(e.shown));
    }
    QString account = connection_->account.isEmpty() ? DesktopAccount() : connection_->account;
    QString notice;
    for (int attempt = 1; attempt <= kServerSignInAttempts; ++attempt) {
      std::optional<Credentials> typed = dialog->ask(SignInRequest{e.shown, account, notice});
      if (!typed) {
        Fail("28000", wire::kErrNoSession,
             QStringLiteral("已取消登入應用程式伺服器 %1").arg(e.shown));
      }
      account = typed->user();
      wire::SignIn request;
      request.account = account.toStdString();
      request.userId = userId_.toStdString();
      QByteArray password = typed->password().toUtf8();
      typed->wipe();
      request.password.assign(password.constData(), static_cast<std::size_t>(password.size()));
      Wipe(password);
      std::string body = wire::EncodeSignIn(request);
      OPENSSL_cleanse(request.password.data(), request.password.size());
      std::optional<Response> res;
      try {
        res.emplace(Exchange(body, true, false, true));
      } catch (...) {
        OPENSSL_cleanse(body.data(), body.size());
        throw;
      }
      OPENSSL_cleanse(body.data(), body.size());
      std::variant<wire::Session, wire::Error> reply;
      try {
        reply = wire::DecodeSignInReply(res->body());
      } catch (const wire::FormatError& error) {
        connection_->client.reset();
        Fail("08S01", error.number(),
             QStringLiteral("應用程式伺服器 %1 的回覆不是約定的資料格式（HTTP %2）：%3")
                 .arg(e.shown, QString::number(res->result_int()), error.text()));
      }
      if (auto* session = std::get_if<wire::Session>(&reply)) {
        if (!auth::WellFormedSessionToken(session->token)) {
          Fail("08S01", wire::kErrInvalidReply,
               QStringLiteral("應用程式伺服器 %1 給的登入憑證格式不符").arg(e.shown));
        }
        connection_->session = std::move(session->token);
        connection_->account = account;
        return;
      }
      const wire::Error& error = std::get<wire::Error>(reply);
      if (error.number != wire::kErrLogonFailure) {
        throw DatabaseError(error.sqlState,
                            error.number != 0 ? error.number : wire::kErrUnspecified,
                            error.description);
      }
      notice = QStringLiteral("帳號或密碼錯誤，請再輸入一次。");
    }
    Fail("28000", wire::kErrLogonFailure,
         QStringLiteral("帳號或密碼錯誤，無法登入應用程式伺服器 %1").arg(e.shown));
  }

  // `changedRows` gets a statement reply's count of changed rows.
  wire::Reply Call(const QString& method, const QStringList& args, qint64* changedRows = nullptr) {
    const std::string body = wire::EncodeRequest({className_, method, args});
    const bool statement = method == QLatin1String(wire::kMethodStatement);
    const Endpoint& e = connection_->endpoint;
    std::lock_guard lock(connection_->mutex);
    // Without a request key nothing is authenticated, and the server refuses it as such.
    const bool signsIn = !requestKey_.isEmpty();
    std::optional<Response> res;
    for (int round = 0;; ++round) {
      if (signsIn && connection_->session.empty()) SignIn();
      res.emplace(Exchange(body, !statement, signsIn, false));
      // A session that ended (idle, too old, a restarted server): nothing ran, so the
      // request goes once more after a new sign-in.
      if (signsIn && round == 0 && res->result_int() == 401) {
        connection_->session.clear();
        continue;
      }
      break;
    }
    wire::Reply reply;
    try {
      qint64 changed = -1;
      reply = wire::DecodeReply(res->body(), changed);
      if (changedRows != nullptr) *changedRows = changed;
    } catch (const wire::FormatError& error) {
      connection_->client.reset();
      const QString status = QString::number(res->result_int());
      Fail("08S01", error.number(),
           QStringLiteral("應用程式伺服器 %1 的回覆不是約定的資料格式（HTTP %2）：%3")
               .arg(e.shown, status, error.text()));
    } catch (const DatabaseError& error) {
      connection_->client.reset();
      Fail("08S01", wire::kErrInvalidReply,
           QStringLiteral("應用程式伺服器 %1 的回覆資料有誤：%2").arg(e.shown, error.message()));
    }
    const auto* error = std::get_if<wire::Error>(&reply);
    if (!error && res->result_int() != 200) {
      connection_->client.reset();
      Fail("08S01", wire::kErrInvalidReply,
           QStringLiteral("應用程式伺服器 %1 回覆了 HTTP %2 卻沒有錯誤說明")
               .arg(e.shown)
               .arg(res->result_int()));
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
  QString userId_;
  std::string program_;
  qint64 changedRows_ = -1;
};

// The connections a factory keeps alive, shared by every RemoteSpace it makes.
class ConnectionCache {
 public:
  explicit ConnectionCache(HttpRemoteOptions options) : options_(std::move(options)) {}

  // Keeps just the latest address, compared as exact text. An older connection lives on while
  // objects still hold it. The lock covers only the look-up, not the request.
  std::shared_ptr<Connection> For(const QString& address) {
    std::lock_guard lock(mutex_);
    if (!current_ || address != address_) {
      auto connection = std::make_shared<Connection>();
      // Parsed before the cache is touched: a bad address throws and leaves the previous
      // connection in place.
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
  void SetIdentity(const QString& userId, const QString& program) override {
    userId_ = userId;
    program_ = program;
  }

  std::unique_ptr<RemoteObject> CreateObject(const QString& className,
                                             const QString& address) override {
    return std::make_unique<HttpRemoteObject>(cache_->For(address), className, cache_->options(),
                                              requestKey_, userId_, program_);
  }

 private:
  std::shared_ptr<ConnectionCache> cache_;
  QByteArray requestKey_;
  QString userId_;
  QString program_;
};

}  // namespace

RemoteSpaceFactory HttpRemoteSpaceFactory(const HttpRemoteOptions& options) {
  // One cache per factory, captured by the function: the spaces it makes may come and go while the
  // connection stays open between them.
  auto cache = std::make_shared<ConnectionCache>(options);
  return [cache]() -> std::unique_ptr<RemoteSpace> {
    return std::make_unique<HttpRemoteSpace>(cache);
  };
}

// Each call makes a factory with a cache of its own, so two factories do not share a connection.
RemoteSpaceFactory HttpRemoteSpaceFactory() { return HttpRemoteSpaceFactory(HttpRemoteOptions{}); }

}  // namespace hx
