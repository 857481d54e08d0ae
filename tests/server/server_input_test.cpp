// Bad input to the application server: a clear error, and the server stays up.
#include "data/query_helpers.h"
#include "data/wire_format.h"
#include "server/server_fixture.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace hx {
namespace {

// Runs the fixture's server with a small body limit and a short read timeout, so that oversized
// and stalled requests can be tried quickly.
class ServerInputTest : public test::RemoteFixture {
 protected:
  void SetUp() override {
    StartServer([](server::ServerOptions& o) {
      // The limit is 65536 bytes. The 66560 spaces in the table below exceed it, while the 40000
      // brackets stay under it and get as far as the parser.
      o.maxBodyBytes = 64 * 1024;
      o.readTimeout = std::chrono::milliseconds(500);
    });
  }

  // Builds a new gateway for each call and expects the two rows the fixture put into T, so a test
  // that uses it must not change the number of rows.
  void ExpectStillServing() {
    EXPECT_EQ(QueryValue(*RemoteGateway(), QStringLiteral("select count(*) from T")),
              QStringLiteral("2"));
  }

  std::string Signed(const QString& sql) const {
    return SignedText(sql, ClientKeys()).toStdString();
  }
};

TEST_F(ServerInputTest, MalformedRequestsGetAWireError) {
  const std::string key = test::kRemoteUserKey;
  const std::string good = Signed(QStringLiteral("select 1"));
  struct Case {
    std::string body;
    int status;
    qint32 number;
  };
  // The cases move inward: bodies that are not a JSON object, a missing method, arguments that are
  // absent, too few or of the wrong type, then unknown names. Where a name is at fault the key and
  // the signed SQL are good, so nothing else explains the error. "qry_data" is refused although
  // "Qry_Data" exists, so method names are matched by case.
  const Case cases[] = {
      {"", 400, wire::kErrInvalidRequest},
      {"{\"class\":\"QAX_v04.clsQAX_v04\",", 400, wire::kErrInvalidRequest},
      {"not json at all", 400, wire::kErrInvalidRequest},
      {"\"a string\"", 400, wire::kErrInvalidRequest},
      {std::string(20000, '[') + std::string(20000, ']'), 400, wire::kErrInvalidRequest},
      {"{\"class\":\"QAX_v04.clsQAX_v04\",\"args\":[\"" + key + "\",\"" + good + "\"]}", 400,
       wire::kErrInvalidRequest},
      {"{\"class\":\"QAX_v04.clsQAX_v04\",\"method\":\"Qry_Data\"}", 400, wire::kErrBadParamCount},
      {"{\"class\":\"QAX_v04.clsQAX_v04\",\"method\":\"Qry_Data\",\"args\":[]}", 400,
       wire::kErrBadParamCount},
      {"{\"class\":\"QAX_v04.clsQAX_v04\",\"method\":\"Qry_Data\",\"args\":[\"" + key + "\",5]}",
       400, wire::kErrTypeMismatch},
      {"{\"class\":\"QAX_v04.clsOther\",\"method\":\"Qry_Data\",\"args\":[\"" + key + "\",\"" +
           good + "\"]}",
       404, wire::kErrUnknownClass},
      {"{\"class\":\"QAX_v04.clsQAX_v04\",\"method\":\"Drop_All\",\"args\":[\"" + key + "\",\"" +
           good + "\"]}",
       404, wire::kErrUnknownMethod},
      {"{\"class\":\"QAX_v04.clsQAX_v04\",\"method\":\"qry_data\",\"args\":[\"" + key + "\",\"" +
           good + "\"]}",
       404, wire::kErrUnknownMethod},
      {std::string(65 * 1024, ' '), 413, wire::kErrRequestTooLarge},
  };
  for (const Case& c : cases) {
    // Post adds valid MAC headers for each body, so the refusal comes from the body itself and not
    // from authentication.
    const auto reply = Post(c.body);
    EXPECT_EQ(reply.status, c.status) << c.body.substr(0, 80);
    const wire::Reply decoded = wire::DecodeReply(reply.body);
    // Must be fatal, because std::get below throws when the reply holds a result instead of an
    // error.
    ASSERT_TRUE(std::holds_alternative<wire::Error>(decoded)) << c.body.substr(0, 80);
    EXPECT_EQ(std::get<wire::Error>(decoded).number, c.number) << c.body.substr(0, 80);
    EXPECT_FALSE(std::get<wire::Error>(decoded).description.isEmpty());
  }
  ExpectStillServing();
}

TEST_F(ServerInputTest, OtherVerbsGetAWireError) {
  httplib::Client client("127.0.0.1", port());
  // This GET carries no MAC headers, so the test leaves the exact status and error number open and
  // asks only for an error in the wire format.
  const auto res = client.Get("/");
  ASSERT_TRUE(res);
  EXPECT_GE(res->status, 400);
  EXPECT_TRUE(std::holds_alternative<wire::Error>(wire::DecodeReply(res->body)));
  ExpectStillServing();
}

TEST_F(ServerInputTest, CorrectRequestWithoutTheHelperWorks) {
  // The arguments go in a fixed order: the remote user key, then the signed SQL.
  const auto reply = Post(wire::EncodeRequest(
      {QString::fromLatin1(kRemoteClassName),
       QStringLiteral("Qry_Data"),
       {QString::fromLatin1(test::kRemoteUserKey),
        QString::fromStdString(Signed(QStringLiteral("select ID, NOTE from T")))}}));
  EXPECT_EQ(reply.status, 200);
  // PostgreSQL folds unquoted column names to lower case.
  const std::string columns = test::OnPostgreSql() ? R"(["id","note"])" : R"(["ID","NOTE"])";
  // The whole body is compared. Values travel as strings, so ID 1 becomes "1", while the NULL note
  // of the first row becomes a JSON null.
  EXPECT_EQ(reply.body,
            R"({"result":{"columns":)" + columns + R"(,"rows":[["1",null],["2","x"]]}})");
}

TEST_F(ServerInputTest, SecondServerOnTheSamePortDoesNotStart) {
  server::ServerOptions options;
  // The port must be the one already taken; with 0 the second server would get a free port and
  // start.
  options.port = port();
  options.connectionString = install_.connectionString();
  options.keyFile = keyFilePath();
  options.plainHttp = true;
  options.log = [](const QString&) {};
  server::AppServer second(std::move(options));
  // Sharing the port would hand it part of the first server's clients.
  EXPECT_THROW(second.Start(), std::runtime_error);
  ExpectStillServing();
}

// A client that connects, sends half a request and then nothing.
TEST_F(ServerInputTest, SlowClientIsDroppedWhileOthersAreServed) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port()));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Bounds each recv to five seconds, so a server that never closes fails the test instead of
  // hanging it.
  const timeval bound{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // The header announces 500 bytes of body but only 4 follow, so the server is left waiting for
  // 496 more.
  const char partial[] = "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 500\r\n\r\n{\"cl";
  // The - 1 leaves out the terminating zero of the array, which is not part of the request.
  ASSERT_GT(send(fd, partial, sizeof partial - 1, 0), 0);

  // Asked while the half request is still open, which shows that it does not hold up other
  // clients.
  ExpectStillServing();

  // The server gives up on it: the connection ends (with or without an error reply).
  pollfd p{fd, POLLIN, 0};
  // poll returns 1 for data as well as for a closed connection, and 0 after five seconds of
  // neither; the read timeout set above is half a second.
  ASSERT_EQ(poll(&p, 1, 5000), 1);
  char buffer[4096];
  ssize_t n = 0;
  while ((n = recv(fd, buffer, sizeof buffer, 0)) > 0) {
  }
  // The loop discards a possible error reply. 0 means the server closed in an orderly way; -1
  // would be a reset or the receive timeout.
  EXPECT_EQ(n, 0);
  close(fd);
  ExpectStillServing();
}

}  // namespace
}  // namespace hx
