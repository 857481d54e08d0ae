#include "server/http_session.h"

#include "data/wire_format.h"
#include "server/log_text.h"
#include "server/request_auth.h"

#include <openssl/crypto.h>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace hx::server {

namespace beast = boost::beast;
namespace http = beast::http;
using Clock = std::chrono::steady_clock;

namespace {

const char* Reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 411:
      return "Length Required";
    case 413:
      return "Payload Too Large";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 503:
      return "Service Unavailable";
    default:
      return "Internal Server Error";
  }
}

// The status line and headers of a reply, into `out` (its room kept from reply to reply).
void ReplyHead(std::string& out, int status, std::size_t bodySize, bool keepAlive) {
  out.clear();
  out += "HTTP/1.1 ";
  out += std::to_string(status);
  out += ' ';
  out += Reason(status);
  out += "\r\nContent-Type: ";
  out += wire::kContentType;
  out += "\r\nContent-Length: ";
  out += std::to_string(bodySize);
  out += keepAlive ? "\r\nConnection: keep-alive\r\n\r\n" : "\r\nConnection: close\r\n\r\n";
}

// What the MAC covers, as the request brought it.
MacFields MacFieldsOf(const http::request<http::string_body>& req) {
  const auto field = [&](const char* name) -> std::optional<std::string_view> {
    const auto it = req.find(name);
    if (it == req.end()) return std::nullopt;
    return std::string_view(it->value().data(), it->value().size());
  };
  return {std::string_view(req.target().data(), req.target().size()),
          field(auth::kTimestampHeader),
          field(auth::kNonceHeader),
          field(auth::kMacHeader),
          req.body(),
          field(auth::kSessionHeader),
          field(auth::kProgramHeader)};
}

// One client connection: reads a request, has a worker run it, writes the reply, and then
// waits for the next one, all without a thread of its own.
template <class Stream>
class Session : public std::enable_shared_from_this<Session<Stream>> {
 public:
  static constexpr bool kTls = !std::is_same_v<Stream, Socket>;

  template <class... Extra>
  Session(AppServer::Impl& d, Socket socket, ConnectionLimiter::Id id, std::string ip, QString peer,
          std::shared_ptr<ssl::context> tls, Extra&... extra)
      : d_(d),
        tls_(std::move(tls)),
        stream_(std::move(socket), extra...),
        deadlineTimer_(Lowest().get_executor()),
        id_(id),
        peerIp_(std::move(ip)),
        ip_(peerIp_),
        peer_(std::move(peer)) {
    AppendPrintable(peerLine_, peer_.toStdString(), 200);
  }

  ~Session() { d_.limiter.Remove(id_); }

  void Start() {
    // Nothing of a request has come yet: the connection may make room for another.
    MarkIdle();
    // A trusted balancer names the client first, before TLS; from anyone else the same
    // bytes are not a header but a broken request.
    if (d_.options.clientAddress == ClientAddressSource::ProxyProtocol &&
        d_.options.trustedProxies.Contains(peerIp_)) {
      return ReadProxyHeader();
    }
    Begin();
  }

 private:
  void ReadProxyHeader() {
    if constexpr (!kTls) {
      beast::error_code ignored;
      Lowest().non_blocking(true, ignored);
    }
    Expect(d_.options.headerTimeout);
    net::async_read(Lowest(), net::buffer(proxyFixed_),
                    [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                      ec = self->Settle(ec);
                      const std::optional<std::size_t> rest =
                          ec ? std::nullopt : proxy_v2::RestLength(self->proxyFixed_.data());
                      if (!rest) return self->ProxyHeaderRefused();
                      self->proxyRest_.resize(*rest);
                      self->Expect(self->d_.options.headerTimeout);
                      net::async_read(self->Lowest(), net::buffer(self->proxyRest_),
                                      [self](beast::error_code ec2, std::size_t) {
                                        ec2 = self->Settle(ec2);
                                        if (ec2) return self->ProxyHeaderRefused();
                                        const std::optional<proxy_v2::Header> h = proxy_v2::Parse(
                                            self->proxyFixed_.data(), self->proxyRest_.data(),
                                            self->proxyRest_.size());
                                        if (!h) return self->ProxyHeaderRefused();
                                        if (h->source) self->NameClient(h->source->to_string());
                                        std::vector<std::uint8_t>().swap(self->proxyRest_);
                                        self->Begin();
                                      });
                    });
  }

  void ProxyHeaderRefused() {
    if (evicted_) return;
    d_.refusals.Note(QStringLiteral("connection: no PROXY protocol header from the balancer"),
                     peer_);
    Shut(tcp::socket::shutdown_both);
  }

  // The connection's client, as its balancer named it.
  void NameClient(const std::string& ip) {
    ip_ = ip;
    peer_ = QString::fromStdString(ip) + QStringLiteral(" via ") + peer_;
    peerLine_.clear();
    AppendPrintable(peerLine_, peer_.toStdString(), 200);
  }

  void Begin() {
    if constexpr (kTls) {
      Expect(d_.options.headerTimeout);
      stream_.async_handshake(
          ssl::stream_base::server, [self = this->shared_from_this()](beast::error_code ec) {
            ec = self->Settle(ec);
            if (ec) {
              if (!self->evicted_) {
                self->d_.refusals.Note(ec == beast::error::timeout
                                           ? QStringLiteral("connection: TLS handshake timed out")
                                           : QStringLiteral("connection: TLS handshake failed"),
                                       self->peer_);
              }
              return;
            }
            self->ReadHeader();
          });
    } else {
      // Writes try the socket first and must not block the loop when it is full.
      beast::error_code ignored;
      Lowest().non_blocking(true, ignored);
      ReadHeader();
    }
  }

  Socket& Lowest() { return beast::get_lowest_layer(stream_); }

  void MarkIdle() {
    idle_ = true;
    d_.limiter.Idle(id_, [weak = this->weak_from_this(), executor = Lowest().get_executor()] {
      net::post(executor, [weak] {
        if (const auto self = weak.lock()) self->Evict();
      });
    });
  }

  // Closed to make room for a new connection (see ConnectionLimiter): the wait for a
  // request ends, and with it the connection.
  void Evict() {
    {
      std::lock_guard lock(deadlineMutex_);
      if (closed_) return;
      evicted_ = true;
      beast::error_code ignored;
      Lowest().close(ignored);
    }
    d_.refusals.Note(QStringLiteral("connection: idle connection closed for a new one"), peer_);
  }

  // Every wait on the connection has a deadline, but a timer is set only when one comes
  // earlier than the timer already set: moving it later, as each request on a kept-alive
  // connection does, costs nothing, and the timer, firing early, sets itself again for
  // what is left. The timer is touched under deadlineMutex_ only: while a statement holds
  // the thread that read its request, the loop may run on a spare thread.
  void Expect(std::chrono::milliseconds limit) {
    std::lock_guard lock(deadlineMutex_);
    deadline_ = Clock::now() + limit;
    if (!armed_ || deadline_ < armedFor_) Arm();
  }

  // Ends the wait whose handler this is; a wait that ran past its deadline reads as a
  // time-out whatever the socket said when it was closed under it.
  beast::error_code Settle(beast::error_code ec) {
    std::lock_guard lock(deadlineMutex_);
    deadline_ = Clock::time_point::max();
    if (timedOut_) {
      timedOut_ = false;
      return beast::error::timeout;
    }
    return ec;
  }

  // Under deadlineMutex_.
  void Arm() {
    armed_ = true;
    armedFor_ = deadline_;
    deadlineTimer_.expires_at(deadline_);
    deadlineTimer_.async_wait([weak = this->weak_from_this()](beast::error_code ec) {
      if (ec == net::error::operation_aborted) return;  // set again, or the session ended
      if (const auto self = weak.lock()) self->OnDeadline();
    });
  }

  void OnDeadline() {
    std::lock_guard lock(deadlineMutex_);
    armed_ = false;
    if (closed_ || deadline_ == Clock::time_point::max()) return;  // not waiting now
    if (Clock::now() < deadline_) return Arm();
    // The wait is still pending, so no handler of this session is running: closing the
    // socket ends the wait with an error that Settle() turns into the time-out.
    timedOut_ = true;
    beast::error_code ignored;
    Lowest().close(ignored);
  }

  void ReadHeader() {
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(d_.options.maxHeaderBytes));
    parser_->body_limit(d_.options.maxBodyBytes);
    headerDeadline_ =
        Clock::now() + (first_ ? d_.options.headerTimeout : d_.options.keepAliveTimeout);
    ReadHeaderBytes();
  }

  // The header is read up to its empty line before the parser sees it: a folded line
  // shows only in the bytes as they came, and the parser would take it.
  void ReadHeaderBytes() {
    const std::string_view have(static_cast<const char*>(buffer_.data().data()), buffer_.size());
    if (const std::size_t end = have.find("\r\n\r\n"); end != std::string_view::npos) {
      return ParseHeader(have.substr(0, end + 4));
    }
    if (have.size() > d_.options.maxHeaderBytes) return ReadFailed(http::error::header_limit, true);
    {
      std::lock_guard lock(deadlineMutex_);
      deadline_ = headerDeadline_;
      if (!armed_ || deadline_ < armedFor_) Arm();
    }
    stream_.async_read_some(buffer_.prepare(2048), [self = this->shared_from_this()](
                                                       beast::error_code ec, std::size_t n) {
      ec = self->Settle(ec);
      self->buffer_.commit(n);
      if (self->idle_ && self->buffer_.size() > 0) {
        self->idle_ = false;
        // Chosen to make room for a new connection just before its request came.
        if (!self->d_.limiter.Busy(self->id_)) return self->Shut(tcp::socket::shutdown_both);
      }
      if (ec == net::error::eof || ec == ssl::error::stream_truncated) {
        ec = self->buffer_.size() == 0 ? beast::error_code(http::error::end_of_stream)
                                       : beast::error_code(http::error::partial_message);
      }
      if (ec) return self->ReadFailed(ec, true);
      self->ReadHeaderBytes();
    });
  }

  void ParseHeader(std::string_view header) {
    // obs-fold: a line that starts with a blank continues the one before it, which a proxy
    // in front may read otherwise.
    for (std::size_t at = header.find("\r\n"); at + 4 < header.size();
         at = header.find("\r\n", at + 2)) {
      if (header[at + 2] == ' ' || header[at + 2] == '\t') {
        return Refuse(400, wire::kErrInvalidRequest, QStringLiteral("要求標頭不可折行"),
                      QStringLiteral("request: folded header line"));
      }
    }
    beast::error_code ec;
    const std::size_t used = parser_->put(net::buffer(header.data(), header.size()), ec);
    buffer_.consume(used);
    if (!ec && !parser_->is_header_done()) ec = http::error::partial_message;
    OnHeader(ec);
  }

  void OnHeader(beast::error_code ec) {
    if (ec) return ReadFailed(ec, true);
    const auto& req = parser_->get();
    start_ = Clock::now();
    // For balancers: HTTP/1.0 as well, which is what their checks send by default.
    if (req.method() == http::verb::get && req.target() == "/health") return Health();
    if (req.version() != 11) {
      return Refuse(400, wire::kErrInvalidRequest, QStringLiteral("要求的版本應為 HTTP/1.1"),
                    QStringLiteral("request: not HTTP/1.1"));
    }
    if (req.method() != http::verb::post) {
      return Refuse(405, wire::kErrInvalidRequest, QStringLiteral("應以 POST 傳送 JSON 要求"),
                    QStringLiteral("request: method other than POST"));
    }
    if (req.target() != "/") {
      return Refuse(404, wire::kErrInvalidRequest, QStringLiteral("沒有這個路徑，應為 /"),
                    QStringLiteral("request: path other than /"));
    }
    // One framing only: a repeated length or transfer coding is how requests get smuggled
    // past a proxy that reads them otherwise.
    if (req.count(http::field::content_length) > 1 ||
        req.count(http::field::transfer_encoding) > 1 ||
        (req.count(http::field::content_length) && req.count(http::field::transfer_encoding))) {
      return Refuse(400, wire::kErrInvalidRequest, QStringLiteral("要求的長度標頭重複或矛盾"),
                    QStringLiteral("request: ambiguous length"));
    }
    if (!parser_->content_length() && !parser_->chunked()) {
      return Refuse(411, wire::kErrInvalidRequest, QStringLiteral("要求缺少 Content-Length"),
                    QStringLiteral("request: no length"));
    }
    // Usually the body came with the header: parse it from the buffer at once, without a
    // round through the scheduler.
    while (!parser_->is_done() && buffer_.size() > 0) {
      beast::error_code parseError;
      const std::size_t used = parser_->put(buffer_.data(), parseError);
      buffer_.consume(used);
      if (parseError == http::error::need_more) break;
      if (parseError) return ReadFailed(parseError, false);
      if (used == 0) break;
    }
    if (parser_->is_done()) return OnRequest();
    Expect(d_.options.readTimeout);
    http::async_read(stream_, buffer_, *parser_,
                     [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                       ec = self->Settle(ec);
                       if (ec) return self->ReadFailed(ec, false);
                       self->OnRequest();
                     });
  }

  // 200 while the database answers a query, 503 otherwise; no data and no version in the
  // reply, nothing logged, no authentication, and the connection closed after it.
  void Health() {
    start_ = Clock::time_point{};
    const bool up = d_.runner.Ping(*tCurrentWorker);
    Outcome o;
    o.status = up ? 200 : 503;
    o.body = up ? R"({"status":"up"})" : R"({"status":"database unreachable"})";
    Write(std::move(o), QString(), false);
    Supervisor::LeaveLoopIfHandedOver();
  }

  void ReadFailed(beast::error_code ec, bool header) {
    // A client that closes between requests, or stays silent past the keep-alive limit,
    // just ends its connection.
    if (ec == http::error::end_of_stream || evicted_ ||
        (ec == beast::error::timeout && header && !first_ && buffer_.size() == 0)) {
      return Close();
    }
    if (ec == beast::error::timeout) {
      d_.refusals.Note(header ? QStringLiteral("request: header not complete in time")
                              : QStringLiteral("request: body not complete in time"),
                       peer_);
      return Close();
    }
    if (ec == http::error::body_limit) {
      return Refuse(413, wire::kErrRequestTooLarge,
                    QStringLiteral("要求超過 %1 位元組的上限").arg(d_.options.maxBodyBytes),
                    QStringLiteral("request: body too large"));
    }
    if (ec == http::error::header_limit) {
      return Refuse(431, wire::kErrInvalidRequest,
                    QStringLiteral("要求標頭超過 %1 位元組的上限").arg(d_.options.maxHeaderBytes),
                    QStringLiteral("request: header too large"));
    }
    if (ec.category() == http::make_error_code(http::error::end_of_stream).category()) {
      if (ec == http::error::partial_message) {
        d_.refusals.Note(QStringLiteral("request: connection closed mid-request"), peer_);
        return Close();
      }
      return Refuse(400, wire::kErrInvalidRequest, QStringLiteral("無法解讀的 HTTP 要求"),
                    QStringLiteral("request: broken HTTP (") +
                        QString::fromStdString(ec.message()) + QLatin1Char(')'));
    }
    Close();  // reset, TLS error: nothing to answer
  }

  void OnRequest() {
    auto& req = parser_->get();
    keepAlive_ = req.keep_alive();
    clientIp_ = ip_;
    if (d_.options.clientAddress == ClientAddressSource::ForwardedFor &&
        d_.options.trustedProxies.Contains(peerIp_)) {
      std::string forwarded;
      const auto [from, to] = req.equal_range("X-Forwarded-For");
      for (auto it = from; it != to; ++it) {
        if (!forwarded.empty()) forwarded += ',';
        forwarded.append(it->value().data(), it->value().size());
      }
      if (std::optional<std::string> client =
              ForwardedClient(forwarded, d_.options.trustedProxies)) {
        clientIp_ = std::move(*client);
      }
    }
    std::string nonce;
    std::int64_t stamp = 0;
    int matched = -1;
    const MacFields fields = MacFieldsOf(req);
    // The keys of this request, kept whole through it while a reload may replace them.
    const std::shared_ptr<const std::vector<KeySet>> keySets = d_.KeySets();
    if (std::optional<Outcome> refused = CheckMac(fields, *keySets, d_.options.clockSkew,
                                                  UnixSeconds(), nonce, stamp, matched)) {
      // Only a request that does not authenticate meets its address's block: a neighbour
      // behind the same address who holds the key is never stopped by it.
      if (refused->countAddress && d_.throttle.Blocked(AuthThrottle::AddressKey(clientIp_))) {
        d_.refusals.Note(QStringLiteral("request: address blocked after failed authentications"),
                         peer_);
        return Write(ErrorOutcome(429, wire::kErrRefused,
                                  QStringLiteral("驗證失敗次數過多，暫時拒絕此位址的要求")),
                     QString(), false);
      }
      return Finish(std::move(*refused), QString());
    }
    if (!fields.session) return SignIn(req.body(), nonce, stamp);
    if (!auth::WellFormedProgram(*fields.program)) {
      return Finish(
          ErrorOutcome(400, wire::kErrInvalidRequest, QStringLiteral("要求的程式代號格式不符")),
          QString());
    }
    // Run here, on this thread's own connection: a slow statement holds this thread only,
    // while the others go on serving every other connection.
    QString method;
    Outcome o;
    try {
      o = d_.Process(*tCurrentWorker, req.body(), nonce, stamp,
                     (*keySets)[static_cast<std::size_t>(matched)], *fields.session,
                     *fields.program, method);
    } catch (const std::exception& e) {
      o = ErrorOutcome(500, wire::kErrUnspecified, QStringLiteral("伺服器內部錯誤"));
      o.summary += QStringLiteral(" ") + QString::fromUtf8(e.what());
    }
    Finish(std::move(o), method);
    Supervisor::LeaveLoopIfHandedOver();
  }

  // A sign-in: its password is checked on a sign-in thread, and the reply made back on this
  // connection's loop, which meanwhile goes on serving the others.
  void SignIn(std::string& body, const std::string& nonce, std::int64_t stamp) {
    static const QString kMethod = QStringLiteral("SignIn");
    auto work = std::make_shared<SignInWork>();
    // The raw request in the read buffer held the password too.
    if (buffer_.size() == 0) {
      const auto room = buffer_.prepare(buffer_.capacity());
      OPENSSL_cleanse(room.data(), room.size());
      buffer_.commit(0);
    }
    std::optional<Outcome> refused;
    try {
      refused = d_.StartSignIn(*tCurrentWorker, body, nonce, stamp, clientIp_, *work);
    } catch (const std::exception& e) {
      refused = ErrorOutcome(500, wire::kErrUnspecified, QStringLiteral("伺服器內部錯誤"));
      refused->summary += QStringLiteral(" ") + QString::fromUtf8(e.what());
    }
    if (refused) return Finish(std::move(*refused), kMethod);
    d_.CheckPassword(work, [self = this->shared_from_this(), work](AuthResult result) {
      net::post(self->stream_.get_executor(), [self, work, result = std::move(result)] {
        Outcome o;
        try {
          o = self->d_.FinishSignIn(*tCurrentWorker, *work, result);
        } catch (const std::exception& e) {
          o = ErrorOutcome(500, wire::kErrUnspecified, QStringLiteral("伺服器內部錯誤"));
          o.summary += QStringLiteral(" ") + QString::fromUtf8(e.what());
        }
        self->Finish(std::move(o), kMethod);
      });
    });
  }

  // Authentication failures wait before their reply, longer and longer per address,
  // account or key.
  void Finish(Outcome o, const QString& method) {
    if (!o.authFailure) return Write(std::move(o), method, true);
    AuthThrottle::Verdict v;
    const auto count = [&](const std::string& key, const QString& what) {
      const AuthThrottle::Verdict one = d_.throttle.Fail(key);
      v.delay = std::max(v.delay, one.delay);
      if (one.nowBlocked) {
        d_.log.Log(
            QStringLiteral("blocking %1 for %2 s after repeated authentication failures")
                .arg(what)
                .arg(std::chrono::duration_cast<std::chrono::seconds>(d_.options.blockDuration)
                         .count()));
      }
    };
    if (o.countAddress) {
      count(AuthThrottle::AddressKey(clientIp_), QString::fromStdString(clientIp_));
    }
    if (o.slowAddress) {
      v.delay =
          std::max(v.delay, d_.throttle.Fail(AuthThrottle::SignInAddressKey(clientIp_)).delay);
    }
    if (!o.throttleKey.empty()) {
      // "u:wang" is the account wang, "k:current" the current key.
      const QString key = QString::fromStdString(o.throttleKey);
      count(o.throttleKey, (key.startsWith(QLatin1String("u:")) ? QStringLiteral("the account ")
                                                                : QStringLiteral("the key ")) +
                               Printable(key.mid(2), 130));
    }
    d_.refusals.Note(QStringLiteral("request: authentication failed"), peer_);
    if (v.delay.count() == 0) return Write(std::move(o), method, false);
    timer_.emplace(stream_.get_executor());
    timer_->expires_after(v.delay);
    timer_->async_wait(
        [self = this->shared_from_this(), o = std::move(o), method](beast::error_code) mutable {
          self->Write(std::move(o), method, false);
        });
  }

  void Refuse(int status, qint32 number, const QString& description, const QString& kind) {
    d_.refusals.Note(kind, peer_);
    Write(ErrorOutcome(status, number, description), QString(), false);
  }

  void Write(Outcome o, const QString& method, bool mayKeepAlive) {
    // Only a well-formed exchange keeps the connection: after anything else the next bytes
    // cannot be trusted to start a request.
    const bool keep = mayKeepAlive && keepAlive_ && o.status == 200;
    if (start_ != Clock::time_point{}) {
      // Made in UTF-8 at once: a line for every request.
      const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start_).count();
      thread_local std::string line;
      line.clear();
      AppendTimestamp(line);
      line += ' ';
      line += peerLine_;
      line += ' ';
      if (method.isEmpty()) {
        line += '-';
      } else {
        AppendPrintable(line, method.toStdString(), 40);
      }
      line += ' ';
      AppendPrintable(line, o.summary.toStdString(), 1000);
      char number[32];
      const auto end =
          std::to_chars(number, number + sizeof number, ms, std::chars_format::fixed, 2).ptr;
      line += ' ';
      line.append(number, end);
      line += " ms";
      d_.log.LogPrintable(line);
    }
    ReplyHead(replyHead_, o.status, o.body.size(), keep);
    replyBody_ = std::move(o.body);
    // One write: over TLS the reply is one piece (a record per piece otherwise); over TCP
    // head and body go out together in one gathering write, the body not copied.
    if constexpr (kTls) {
      replyHead_ += replyBody_;
      std::string().swap(replyBody_);
    }
    const std::array<net::const_buffer, 2> reply{net::buffer(replyHead_), net::buffer(replyBody_)};
    beast::buffers_suffix<std::array<net::const_buffer, 2>> rest(reply);
    if (!kTls && Lowest().non_blocking()) {
      // Usually the socket takes the whole reply at once: written here, it needs no
      // completion through the loop, which would first poll the system once more.
      beast::error_code ec;
      rest.consume(Lowest().write_some(reply, ec));
      if (ec && ec != net::error::would_block) return Written(ec, keep);
      if (beast::buffer_bytes(rest) == 0) return Written(ec, keep);
    }
    Expect(d_.options.writeTimeout);
    net::async_write(stream_, rest,
                     [self = this->shared_from_this(), keep](beast::error_code ec, std::size_t) {
                       self->Written(self->Settle(ec), keep);
                     });
  }

  void Written(beast::error_code ec, bool keep) {
    // A large reply's room is given back; a small head's is kept.
    std::string().swap(replyBody_);
    if (replyHead_.capacity() > 4096) std::string().swap(replyHead_);
    if (ec || !keep) return Close();
    first_ = false;
    start_ = Clock::time_point{};
    if (buffer_.size() == 0) MarkIdle();
    ReadHeader();
  }

  void Close() {
    if constexpr (kTls) {
      Expect(std::chrono::seconds(1));
      stream_.async_shutdown([self = this->shared_from_this()](beast::error_code ec) {
        self->Settle(ec);
        self->Shut(tcp::socket::shutdown_both);
      });
    } else {
      Shut(tcp::socket::shutdown_send);
    }
  }

  void Shut(tcp::socket::shutdown_type how) {
    {
      std::lock_guard lock(deadlineMutex_);
      closed_ = true;
      deadlineTimer_.cancel();
    }
    beast::error_code ignored;
    Lowest().shutdown(how, ignored);
    Lowest().close(ignored);
  }

  AppServer::Impl& d_;
  // The certificate the connection was made with, kept while a reload installs another.
  std::shared_ptr<ssl::context> tls_;
  Stream stream_;
  net::basic_waitable_timer<Clock, net::wait_traits<Clock>, LoopExecutor> deadlineTimer_;
  std::mutex deadlineMutex_;
  Clock::time_point deadline_ = Clock::time_point::max();
  Clock::time_point armedFor_{};
  bool armed_ = false;
  bool timedOut_ = false;
  bool closed_ = false;
  bool evicted_ = false;
  // Waiting for a request with nothing of it received (see ConnectionLimiter).
  bool idle_ = false;
  Clock::time_point headerDeadline_{};
  ConnectionLimiter::Id id_;
  // The connection's peer, the client a trusted balancer named for the connection, and the
  // one the request being served is counted against.
  std::string peerIp_;
  std::string ip_;
  std::string clientIp_;
  std::array<std::uint8_t, proxy_v2::kFixedLength> proxyFixed_{};
  std::vector<std::uint8_t> proxyRest_;
  QString peer_;
  std::string peerLine_;  // for the log
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::optional<net::steady_timer> timer_;
  std::string replyHead_;
  std::string replyBody_;
  bool first_ = true;
  bool keepAlive_ = false;
  Clock::time_point start_{};
};

}  // namespace

void StartSession(AppServer::Impl& d, Socket socket, ConnectionLimiter::Id id, std::string ip,
                  QString peer) {
  if (std::shared_ptr<ssl::context> tls = d.Tls()) {
    ssl::context& context = *tls;
    std::make_shared<Session<beast::ssl_stream<Socket>>>(d, std::move(socket), id, std::move(ip),
                                                         std::move(peer), std::move(tls), context)
        ->Start();
  } else {
    std::make_shared<Session<Socket>>(d, std::move(socket), id, std::move(ip), std::move(peer),
                                      nullptr)
        ->Start();
  }
}

}  // namespace hx::server
