// One-row QueryValue in remote mode (client -> hx40210-server over HTTP on 127.0.0.1 ->
// the embedded SQLite) against direct mode on the same SQLite database.
//   remote_latency_bench [calls per mode, default 20000]
// Goal: remote at most 3x direct (median latency).

#include "bench/remote_support.h"
#include "data/query_helpers.h"

#include <QCoreApplication>

#include <httplib.h>

#include <thread>

namespace {

using namespace hx;
using namespace hx::bench;

struct Stats {
  double median = 0, mean = 0, p99 = 0;
};

// Takes its own copy of the samples, so sorting here leaves the caller's vector in call order. The
// sort has to come first because Percentile only picks an index. With no samples all three figures
// are 0, with no division by zero.
Stats Summarise(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  Stats s;
  s.median = Percentile(samples, 50);
  s.p99 = Percentile(samples, 99);
  double total = 0;
  for (double v : samples) total += v;
  s.mean = samples.empty() ? 0 : total / static_cast<double>(samples.size());
  return s;
}

// The floor under any remote call: one kept-alive HTTP round trip on 127.0.0.1 to a
// cpp-httplib server that answers a constant, both ends with TCP_NODELAY.
std::vector<double> HttpRoundTrips(int calls) {
  httplib::Server server;
  server.set_tcp_nodelay(true);
  // The server closes a connection after 1000 requests and the client then opens a new one, so the
  // default run of 10000 calls includes a few reconnects.
  server.set_keep_alive_max_count(1000);
  server.Post("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"result":true})", "application/json");
  });
  // Binding before the thread starts makes the port, which the system picks, known here.
  const int port = server.bind_to_any_port("127.0.0.1");
  // listen_after_bind blocks until stop is called, hence the thread of its own.
  std::thread thread([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  httplib::Client client("127.0.0.1", port);
  client.set_tcp_nodelay(true);
  client.set_keep_alive(true);
  std::vector<double> times;
  const std::string body = R"({"class":"QAX_v04.clsQAX_v04","method":"Qry_Data","args":["x"]})";
  for (int i = 0; i < calls; ++i) {
    const Clock::time_point t0 = Clock::now();
    if (!client.Post("/", body, "application/json")) Die("HTTP round trip failed");
    times.push_back(Micros(Clock::now() - t0));
  }
  // stop has to come before join, as it is what makes listen_after_bind return. The join in turn
  // has to finish before server, which the thread uses by reference, is destroyed.
  server.stop();
  thread.join();
  return times;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // atoi gives 0 for text that is no number, so such an argument ends up as 100 calls.
  const int calls = argc > 1 ? std::max(100, std::atoi(argv[1])) : 20000;
  constexpr int kRounds = 10;  // direct and remote alternate, so drift hits both alike

  // With 1000 accounts and a balance of aid % 1000, account 17 holds 17, the answer the warm-up
  // checks for.
  BenchInstall install(1000);
  ServerProcess server(install, 4);

  Gateway direct;
  direct.OpenDirect(install.connectionString());
  auto remote = RemoteClient(install, server.address());

  const QString sql = QStringLiteral("select abalance from ACCOUNTS where aid = 17");
  // 200 untimed calls per mode open connections and fill caches before the clock matters, and
  // prove that both modes return the same row.
  for (Gateway* g : {&direct, remote.get()}) {
    for (int i = 0; i < 200; ++i) {
      if (QueryValue(*g, sql) != QStringLiteral("17")) Die("wrong answer");
    }
  }

  std::vector<double> directTimes, remoteTimes;
  directTimes.reserve(static_cast<size_t>(calls));
  remoteTimes.reserve(static_cast<size_t>(calls));
  // Whole rounds only: 1005 calls give 100 per round and so 1000 per mode, which is why the report
  // prints perRound * kRounds and not calls.
  const int perRound = calls / kRounds;
  for (int round = 0; round < kRounds; ++round) {
    for (auto [gateway, times] :
         {std::pair{&direct, &directTimes}, std::pair{remote.get(), &remoteTimes}}) {
      for (int i = 0; i < perRound; ++i) {
        const Clock::time_point t0 = Clock::now();
        const QString value = QueryValue(*gateway, sql);
        times->push_back(Micros(Clock::now() - t0));
        // Checked after the time is taken, so the check is not part of the sample.
        if (value.isEmpty()) Die("empty answer");
      }
    }
  }

  const Stats h = Summarise(HttpRoundTrips(perRound * kRounds / 2));
  const Stats d = Summarise(directTimes);
  const Stats r = Summarise(remoteTimes);
  const double ratio = r.median / d.median;
  std::printf("one-row QueryValue, %d calls per mode, the embedded SQLite\n", perRound * kRounds);
  std::printf("  direct: median %8.1f us  mean %8.1f us  p99 %8.1f us\n", d.median, d.mean, d.p99);
  std::printf("  remote: median %8.1f us  mean %8.1f us  p99 %8.1f us  (%s)\n", r.median, r.mean,
              r.p99, qPrintable(server.address()));
  std::printf("  bare HTTP round trip (cpp-httplib, constant reply): median %.1f us  p99 %.1f us\n",
              h.median, h.p99);
  // Remote runs second in each round, so the last perRound requests in the log are the remote
  // calls of the final round.
  std::printf("  server handler (log): mean %.1f us per request\n",
              server.MeanHandlerMicros(perRound));
  std::printf("  remote / direct: %.2fx median, %.2fx mean  (goal: at most 3x) %s\n", ratio,
              r.mean / d.mean, ratio <= 3.0 ? "MET" : "NOT MET");
  return 0;
}
