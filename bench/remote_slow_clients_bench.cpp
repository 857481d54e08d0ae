// A normal client of hx40210-server beside many idle and trickling connections (slow
// headers, one byte at a time): how much later its one-row queries come back.
//   remote_slow_clients_bench [idle, default 500] [slow, default 500] [queries, default 300]
// Goal: the slowest query beside them at most 100 ms later than the slowest without.

#include "bench/remote_support.h"
#include "data/query_helpers.h"

#include <QCoreApplication>
#include <QUrl>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace {

using namespace hx;
using namespace hx::bench;

int Connect(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Latencies of `count` one-row queries, sorted, in microseconds.
std::vector<double> Measure(Gateway& gateway, int count) {
  std::vector<double> us;
  for (int i = 0; i < count; ++i) {
    const Clock::time_point t0 = Clock::now();
    QueryValue(gateway, QStringLiteral("select abalance from ACCOUNTS where aid = %1").arg(i + 1));
    us.push_back(Micros(Clock::now() - t0));
  }
  std::sort(us.begin(), us.end());
  return us;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int idleCount = argc > 1 ? std::max(0, std::atoi(argv[1])) : 500;
  const int slowCount = argc > 2 ? std::max(0, std::atoi(argv[2])) : 500;
  const int queries = argc > 3 ? std::max(10, std::atoi(argv[3])) : 300;

  BenchInstall install(10000);
  ServerProcess server(install, 16);
  const int port = QUrl(server.address()).port();
  auto gateway = RemoteClient(install, server.address());
  Measure(*gateway, 50);  // warm-up
  const std::vector<double> alone = Measure(*gateway, queries);

  std::vector<int> idle, slow;
  for (int i = 0; i < idleCount; ++i) idle.push_back(Connect(port));
  for (int i = 0; i < slowCount; ++i) {
    slow.push_back(Connect(port));
    if (slow.back() >= 0) ::send(slow.back(), "POST / HTTP/1.1\r\nH", 18, MSG_NOSIGNAL);
  }
  std::atomic<bool> stop{false};
  // One byte per slow connection every 100 ms, for as long as the measurement runs.
  std::thread trickle([&] {
    while (!stop) {
      for (int fd : slow) {
        if (fd >= 0) ::send(fd, "x", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  const std::vector<double> beside = Measure(*gateway, queries);
  stop = true;
  trickle.join();
  for (int fd : idle) ::close(fd);
  for (int fd : slow) ::close(fd);

  std::printf("one-row queries, %d alone and %d beside %d idle and %d slow connections\n", queries,
              queries, idleCount, slowCount);
  std::printf("  alone:  p50 %8.1f us  p99 %8.1f us  max %8.1f us\n", Percentile(alone, 50),
              Percentile(alone, 99), alone.back());
  std::printf("  beside: p50 %8.1f us  p99 %8.1f us  max %8.1f us\n", Percentile(beside, 50),
              Percentile(beside, 99), beside.back());
  const double delay = (beside.back() - alone.back()) / 1000.0;
  std::printf("  slowest query %.1f ms later (goal: at most 100 ms) %s\n", delay,
              delay <= 100.0 ? "MET" : "NOT MET");
  return 0;
}
