// What every read benchmark shares: contenders timed in interleaved rounds (each round runs
// every contender once, the order reversed every other round, so that the machine's
// changing load and the caches fall on all of them alike), medians with their spread, ratios
// taken round by round, the sqlite3 C API as the in-process anchor, and a child process
// timed from spawn to exit.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace hxbench {

using Clock = std::chrono::steady_clock;

inline double Millis(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

inline double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Median and range of a series.
struct Spread {
  double median = 0, min = 0, max = 0;
};

inline Spread SpreadOf(const std::vector<double>& v) {
  if (v.empty()) return {};
  return {Median(v), *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end())};
}

// Contenders run round by round; each returns its time in ms (or throws).
// HX_BENCH_ONLY="key,key" keeps only those contenders (for a profiler).
class Rounds {
 public:
  void add(std::string key, std::function<double()> run) {
    if (const char* only = std::getenv("HX_BENCH_ONLY")) {
      std::string list = ",", item = ",";
      list += only;
      list += ',';
      item += key;
      item += ',';
      if (list.find(item) == std::string::npos) return;
    }
    contenders_.push_back({std::move(key), std::move(run)});
  }
  // Round 0 warms the caches and is not kept.
  void run(int rounds) {
    for (int r = 0; r <= rounds; ++r) {
      std::vector<size_t> order(contenders_.size());
      for (size_t i = 0; i < order.size(); ++i) order[i] = i;
      if (r % 2 == 0) std::reverse(order.begin(), order.end());
      for (const size_t i : order) {
        const double ms = contenders_[i].run();
        if (r > 0) times_[contenders_[i].key].push_back(ms);
      }
    }
  }
  const std::vector<double>& times(const std::string& key) const {
    static const std::vector<double> kNone;
    const auto it = times_.find(key);
    return it == times_.end() ? kNone : it->second;
  }
  // a / b of each round.
  std::vector<double> ratios(const std::string& a, const std::string& b) const {
    const auto& x = times(a);
    const auto& y = times(b);
    std::vector<double> out;
    for (size_t i = 0; i < x.size() && i < y.size(); ++i) out.push_back(y[i] > 0 ? x[i] / y[i] : 0);
    return out;
  }
  // "key NAME median min max" for every contender, in ms.
  void printTimes(const std::string& prefix = {}) const {
    for (const auto& c : contenders_) {
      const Spread s = SpreadOf(times(c.key));
      std::printf("key %s%s %.3f %.3f %.3f\n", prefix.c_str(), c.key.c_str(), s.median, s.min,
                  s.max);
    }
  }
  // "ratio NAME median min max" of a / b round by round.
  void printRatio(const std::string& name, const std::string& a, const std::string& b) const {
    const Spread s = SpreadOf(ratios(a, b));
    std::printf("ratio %s %.3f %.3f %.3f\n", name.c_str(), s.median, s.min, s.max);
  }

 private:
  struct Contender {
    std::string key;
    std::function<double()> run;
  };
  std::vector<Contender> contenders_;
  std::map<std::string, std::vector<double>> times_;
};

// The in-process anchor: the statement through the sqlite3 C API on an open connection,
// every cell of every row read as text (as a program that shows them must), nothing kept.
struct CApiRead {
  double ms = 0;
  long long rows = 0, cells = 0, bytes = 0;
};

inline CApiRead ReadWithCApi(sqlite3* db, const std::string& sql) {
  CApiRead out;
  const auto start = Clock::now();
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &st, nullptr) !=
      SQLITE_OK) {
    throw std::runtime_error(std::string("C API: ") + sqlite3_errmsg(db));
  }
  const int columns = sqlite3_column_count(st);
  int rc = 0;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    ++out.rows;
    for (int k = 0; k < columns; ++k) {
      const unsigned char* text = sqlite3_column_text(st, k);
      out.bytes += text ? sqlite3_column_bytes(st, k) : 0;
      ++out.cells;
    }
  }
  sqlite3_finalize(st);
  if (rc != SQLITE_DONE) throw std::runtime_error(std::string("C API: ") + sqlite3_errmsg(db));
  out.ms = Millis(Clock::now() - start);
  return out;
}

// A connection for the anchor, opened as the program's native layer opens its own.
inline sqlite3* OpenForCApi(const std::string& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
      SQLITE_OK) {
    throw std::runtime_error("C API: cannot open " + path);
  }
  sqlite3_busy_timeout(db, 5000);
  return db;
}

// Wall time of a child process from spawn to exit (ms), its standard output into `out`
// (/dev/null by default); its peak resident memory in KB into `maxKb` when given.
inline double SpawnMs(std::vector<std::string> args, const std::string& out = "/dev/null",
                      long* maxKb = nullptr) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const auto start = Clock::now();
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + args[0]);
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  const double ms = Millis(Clock::now() - start);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error(args[0] + " failed");
  }
  if (maxKb) *maxKb = usage.ru_maxrss;
  return ms;
}

}  // namespace hxbench
