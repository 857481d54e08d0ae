// The nonce stores on their own: memory, the batches of concurrent requests, and table
// HX_NONCE of a real database.
#include "server/replay_store.h"

#include "support/test_db.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace hx::server {
namespace {

std::string NonceNumber(int n) {
  char text[33];
  std::snprintf(text, sizeof text, "%032x", n);
  return text;
}

using Added = MemoryNonces::Result;

TEST(MemoryNoncesTest, ANonceIsRefusedUntilItExpires) {
  MemoryNonces nonces;
  const std::int64_t now = UnixSeconds();
  EXPECT_EQ(nonces.Add(NonceNumber(1), now + 60), Added::Added);
  EXPECT_EQ(nonces.Add(NonceNumber(1), now + 60), Added::Seen);
  EXPECT_EQ(nonces.Add(NonceNumber(2), now + 60), Added::Added);
  // Expired before now: forgotten, so taken again (its timestamp is refused by then).
  EXPECT_EQ(nonces.Add(NonceNumber(3), now - 20), Added::Added);
  EXPECT_EQ(nonces.Add(NonceNumber(3), now - 20), Added::Added);
  EXPECT_EQ(nonces.Add(NonceNumber(3), now + 60), Added::Added);
  EXPECT_EQ(nonces.Add(NonceNumber(3), now + 60), Added::Seen);
  EXPECT_EQ(nonces.Add(NonceNumber(1), now + 60), Added::Seen);
}

// Nonces go with their whole set once the last second of its expiries has passed, in
// every shard, whether or not a nonce comes to that shard; the store is bounded.
TEST(MemoryNoncesTest, ExpiredNoncesGiveTheirMemoryBackAndTheStoreIsBounded) {
  MemoryNonces nonces(5000);
  const std::int64_t t = 1'700'000'000;  // a multiple of the bucket width
  for (int i = 0; i < 3000; ++i) {
    ASSERT_EQ(nonces.Add(NonceNumber(i), t + i % 30, t), Added::Added);
  }
  EXPECT_EQ(nonces.size(), 3000u);
  EXPECT_EQ(nonces.buckets(), 16u * 3);  // every shard, expiries t .. t + 29
  for (int i = 3000; i < 5000; ++i) ASSERT_EQ(nonces.Add(NonceNumber(i), t + 100, t), Added::Added);
  EXPECT_EQ(nonces.Add(NonceNumber(5000), t + 100, t), Added::Full);
  EXPECT_EQ(nonces.Add(NonceNumber(1), t + 1, t), Added::Seen) << "full, yet a replay is a replay";
  // t + 9 is the last second of the first set: it stays until then.
  nonces.Sweep(t + 9);
  EXPECT_EQ(nonces.size(), 5000u);
  nonces.Sweep(t + 10);
  EXPECT_EQ(nonces.size(), 4000u);
  EXPECT_EQ(nonces.buckets(), 16u * 3);
  nonces.Sweep(t + 30);
  EXPECT_EQ(nonces.size(), 2000u);
  EXPECT_EQ(nonces.buckets(), 16u);
  EXPECT_EQ(nonces.Add(NonceNumber(5000), t + 100, t + 30), Added::Added) << "room again";
  nonces.Sweep(t + 110);
  EXPECT_EQ(nonces.size(), 0u);
  EXPECT_EQ(nonces.buckets(), 0u);
}

TEST(NonceBatcherTest, EveryEntryOfABatchGetsItsOwnResult) {
  NonceBatcher batcher;
  constexpr int kThreads = 300;  // more than one batch holds
  std::atomic<int> batches{0};
  std::atomic<std::size_t> largest{0};
  std::atomic<int> wrongResult{0};
  auto write = [&](std::vector<NonceBatcher::Entry*>& batch) {
    ++batches;
    largest = std::max(largest.load(), batch.size());
    // Slow enough that the others queue up behind the first batch.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    for (NonceBatcher::Entry* e : batch) {
      Outcome refused;
      refused.summary = QString::fromStdString(e->nonce);
      e->result = e->expires % 2 ? NonceBatcher::Result(refused) : std::nullopt;
    }
  };
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      const NonceBatcher::Result r = batcher.Submit(NonceNumber(i), i, write);
      const bool right = i % 2 ? r && r->summary == QString::fromStdString(NonceNumber(i)) : !r;
      if (!right) ++wrongResult;
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrongResult, 0);
  EXPECT_LE(largest, NonceBatcher::kMaxBatch);
  EXPECT_LT(batches, kThreads) << "no two requests shared a batch";
}

// The store of the options, over a real database when it is HX_NONCE.
class NonceStoreTest : public ::testing::TestWithParam<ReplayStore> {
 protected:
  NonceStoreTest() {
    options_.connectionString = install_.connectionString();
    options_.replayStore = GetParam();
    runner_.CheckAtStart();
  }

  QString SeenAt(const std::string& nonce) const {
    const test::QueryRows rows =
        install_.query(QStringLiteral("SELECT SEEN_AT FROM HX_NONCE WHERE NONCE = '%1'")
                           .arg(QString::fromStdString(nonce)));
    return rows.empty() ? QString() : rows.front().front().value_or(QString());
  }

  test::TempInstall install_;
  ServerOptions options_;
  QStringList logLines_;
  ServerLog log_{[this](const QString& line) { logLines_ << line; }};
  Supervisor supervisor_{std::chrono::seconds(30), std::chrono::milliseconds(20),
                         [](boost::asio::io_context&) {}};
  StatementRunner runner_{options_, log_, supervisor_};
  NonceStore store_{options_, runner_, log_};
};

TEST_P(NonceStoreTest, ANonceIsTakenOnceAndKeptAsLongAsItsTimeIsGood) {
  Worker worker;
  const std::int64_t now = UnixSeconds();
  const std::string nonce = NonceNumber(7);
  EXPECT_FALSE(store_.Remember(worker, nonce, now).has_value());
  const std::optional<Outcome> replay = store_.Remember(worker, nonce, now);
  ASSERT_TRUE(replay.has_value());
  EXPECT_EQ(replay->status, 403);
  EXPECT_TRUE(replay->authFailure);
  EXPECT_FALSE(store_.Remember(worker, NonceNumber(8), now).has_value());
  if (GetParam() == ReplayStore::Database) {
    EXPECT_EQ(SeenAt(nonce), QString::number(now + options_.clockSkew.count()));
  } else {
    EXPECT_TRUE(install_.query(QStringLiteral("SELECT NONCE FROM HX_NONCE")).empty());
  }
}

TEST_P(NonceStoreTest, ConcurrentCopiesOfARequestAreTakenOnce) {
  constexpr int kNonces = 40, kCopies = 4;
  const std::int64_t now = UnixSeconds();
  std::atomic<int> taken{0}, refused{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kCopies * 2; ++t) {
    threads.emplace_back([&, t] {
      Worker worker;  // each serving thread has its own connection
      for (int i = t % 2; i < kNonces; i += 2) {
        const std::optional<Outcome> r = store_.Remember(worker, NonceNumber(i), now);
        if (!r) {
          ++taken;
          continue;
        }
        ++refused;
        EXPECT_TRUE(r->authFailure) << qPrintable(r->summary);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(taken, kNonces);
  EXPECT_EQ(refused, kNonces * (kCopies - 1));
}

INSTANTIATE_TEST_SUITE_P(Stores, NonceStoreTest,
                         ::testing::Values(ReplayStore::Database, ReplayStore::Memory),
                         [](const auto& info) {
                           return info.param == ReplayStore::Database ? "Database" : "Memory";
                         });

// HX_NONCE: expired nonces go with the next one written; a failed write is a database
// error, not a replay.
class DatabaseNonceStoreTest : public NonceStoreTest {};

TEST_P(DatabaseNonceStoreTest, ExpiredNoncesGoAndAFailedWriteIsNoReplay) {
  const std::int64_t now = UnixSeconds();
  install_.sql(QStringLiteral("INSERT INTO HX_NONCE (NONCE, SEEN_AT) VALUES ('%1', %2), ('%3', %4)")
                   .arg(QString::fromStdString(NonceNumber(1)))
                   .arg(now - 10)
                   .arg(QString::fromStdString(NonceNumber(2)))
                   .arg(now + 100));
  Worker worker;
  EXPECT_FALSE(store_.Remember(worker, NonceNumber(3), now).has_value());
  EXPECT_TRUE(SeenAt(NonceNumber(1)).isEmpty());
  EXPECT_FALSE(SeenAt(NonceNumber(2)).isEmpty());

  test::RefuseStatements(install_, QStringLiteral("HX_NONCE"), QStringLiteral("INSERT"),
                         QStringLiteral("disk full"));
  const std::optional<Outcome> failed = store_.Remember(worker, NonceNumber(4), now);
  ASSERT_TRUE(failed.has_value());
  EXPECT_FALSE(failed->authFailure);
  EXPECT_TRUE(failed->summary.contains(QStringLiteral("disk full"))) << qPrintable(failed->summary);
  test::AllowStatements(install_, QStringLiteral("HX_NONCE"), QStringLiteral("INSERT"));
  // Not remembered: the request may come again.
  EXPECT_FALSE(store_.Remember(worker, NonceNumber(4), now).has_value());
}

INSTANTIATE_TEST_SUITE_P(Stores, DatabaseNonceStoreTest, ::testing::Values(ReplayStore::Database),
                         [](const auto&) { return std::string("Database"); });

}  // namespace
}  // namespace hx::server
