// hx40210-server under many concurrent clients: each client thread has its own kept-alive
// connection and runs one-row queries of a random account, as pgbench -S does against
// PostgreSQL.
//   remote_load_bench [clients, default 64] [seconds, default 5] [server threads, default 16]
//                     [driver: client (default) or wire]
// "client" sends through the desktop client's own Gateway in remote mode; "wire" through
// a lean driver of the wire format, which measures the server rather than the client.
// Prints requests per second and latency percentiles.

#include "bench/remote_support.h"
#include "data/database_error.h"
#include "data/query_helpers.h"

#include <QCoreApplication>

#include <atomic>
#include <mutex>
#include <random>
#include <thread>

namespace {

using namespace hx;
using namespace hx::bench;

constexpr int kAccounts = 100000;  // pgbench -i -s 1

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int clients = argc > 1 ? std::max(1, std::atoi(argv[1])) : 64;
  const int seconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  const int threads = argc > 3 ? std::max(1, std::atoi(argv[3])) : 16;
  const bool lean = argc > 4 && std::string(argv[4]) == "wire";

  BenchInstall install(kAccounts);
  ServerProcess server(install, threads);

  std::atomic<bool> go{false};
  std::atomic<bool> stop{false};
  std::atomic<int> ready{0};
  std::atomic<long> errors{0};
  std::mutex errorMutex;
  QStringList firstErrors;
  auto Record = [&](const QString& what) {
    ++errors;
    std::lock_guard lock(errorMutex);
    if (firstErrors.size() < 5) firstErrors << what;
  };
  std::vector<std::vector<double>> latencies(static_cast<size_t>(clients));
  std::vector<std::thread> workers;
  for (int c = 0; c < clients; ++c) {
    workers.emplace_back([&, c] {
      std::unique_ptr<Gateway> gateway;
      std::unique_ptr<WireClient> wireClient;
      if (lean) {
        wireClient = std::make_unique<WireClient>(install, server.address());
      } else {
        gateway = RemoteClient(install, server.address());
      }
      auto query = [&](const QString& sql) -> QString {
        if (!lean) return QueryValue(*gateway, sql);
        wire::Reply reply = wireClient->Query(sql);
        if (const auto* error = std::get_if<wire::Error>(&reply)) {
          throw DatabaseError(error->sqlState, error->number, error->description);
        }
        const auto* rows = std::get_if<ResultSet>(&reply);
        return rows && rows->recordCount() > 0 ? rows->value(0).value_or(QString()) : QString();
      };
      std::mt19937 random(static_cast<unsigned>(c) * 7919u + 1u);
      std::uniform_int_distribution<int> account(1, kAccounts);
      auto& mine = latencies[static_cast<size_t>(c)];
      mine.reserve(200000);
      // Connect before the clock starts, as pgbench does.
      try {
        query(QStringLiteral("select 1"));
      } catch (const DatabaseError& e) {
        Record(QStringLiteral("first request: %1 %2").arg(e.nativeCode()).arg(e.message()));
      }
      ++ready;
      go.wait(false);
      while (!stop.load(std::memory_order_relaxed)) {
        const int aid = account(random);
        const QString sql = QStringLiteral("SELECT abalance FROM ACCOUNTS WHERE aid = %1").arg(aid);
        const Clock::time_point t0 = Clock::now();
        try {
          const QString value = query(sql);
          if (value != QString::number(aid % 1000)) Record(QStringLiteral("wrong value ") + value);
        } catch (const DatabaseError& e) {
          Record(QStringLiteral("%1 %2").arg(e.nativeCode()).arg(e.message()));
        }
        mine.push_back(Micros(Clock::now() - t0));
      }
    });
  }
  while (ready < clients) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const Clock::time_point start = Clock::now();
  go = true;
  go.notify_all();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  stop = true;
  for (auto& t : workers) t.join();
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();

  std::vector<double> all;
  for (auto& v : latencies) all.insert(all.end(), v.begin(), v.end());
  std::sort(all.begin(), all.end());
  const double rps = static_cast<double>(all.size()) / elapsed;
  std::printf(
      "hx40210-server, %d clients (%s), %d server threads, %.1f s: %zu requests, %ld errors\n",
      clients, lean ? "wire driver" : "desktop client", threads, elapsed, all.size(),
      errors.load());
  std::printf("  requests/s %.0f  latency p50 %.0f us  p99 %.0f us  max %.0f us\n", rps,
              Percentile(all, 50), Percentile(all, 99), all.empty() ? 0.0 : all.back());
  for (const QString& e : firstErrors) std::printf("  error: %s\n", qPrintable(e));
  std::printf("RESULT rps=%.0f p99_us=%.0f errors=%ld\n", rps, Percentile(all, 99), errors.load());
  return errors.load() == 0 ? 0 : 1;
}
