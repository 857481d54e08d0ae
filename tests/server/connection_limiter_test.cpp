#include "server/connection_limiter.h"

#include <gtest/gtest.h>

#include <vector>

namespace hx::server {
namespace {

using Result = ConnectionLimiter::Result;
using Id = ConnectionLimiter::Id;

TEST(ConnectionLimiterTest, LimitsConnectionsInTotalAndPerAddress) {
  ConnectionLimiter limiter(3, 2);
  Id a1 = 0, a2 = 0, b = 0, c = 0, ignored = 0;
  EXPECT_EQ(limiter.Add("10.0.0.1", a1), Result::Ok);
  EXPECT_EQ(limiter.Add("10.0.0.1", a2), Result::Ok);
  EXPECT_EQ(limiter.Add("10.0.0.1", ignored), Result::TooManyFromAddress);
  EXPECT_EQ(limiter.Add("10.0.0.2", b), Result::Ok);
  // A refused connection took no room: the server is full with three busy ones.
  EXPECT_EQ(limiter.Add("10.0.0.3", ignored), Result::TooMany);
  // A closed connection gives its room back, to its address and to the total.
  limiter.Remove(a1);
  EXPECT_EQ(limiter.Add("10.0.0.3", c), Result::Ok);
  EXPECT_EQ(limiter.Add("10.0.0.1", ignored), Result::TooMany);
  limiter.Remove(b);
  Id a3 = 0;
  EXPECT_EQ(limiter.Add("10.0.0.1", a3), Result::Ok);
  EXPECT_EQ(limiter.Add("10.0.0.4", ignored), Result::TooMany);
  // An address whose connections all closed starts again from none.
  limiter.Remove(c);
  limiter.Remove(a2);
  limiter.Remove(a3);
  EXPECT_EQ(limiter.open(), 0);
  EXPECT_EQ(limiter.Add("10.0.0.3", c), Result::Ok);
  EXPECT_EQ(limiter.Add("10.0.0.3", ignored), Result::Ok);
  EXPECT_EQ(limiter.Add("10.0.0.3", ignored), Result::TooManyFromAddress);
}

// Near the limit, each new connection closes the connection idle longest; busy ones and
// those that became busy again are never chosen.
TEST(ConnectionLimiterTest, NearTheLimitTheLongestIdleConnectionMakesRoom) {
  ConnectionLimiter limiter(64, 64);  // a reserve of 2
  std::vector<Id> ids(62);
  std::vector<int> closed(62, 0);
  for (std::size_t i = 0; i < ids.size(); ++i) {
    ASSERT_EQ(limiter.Add("10.0.0." + std::to_string(i % 5), ids[i]), Result::Ok);
    // As a session does: the connection closes, and gives its room back.
    limiter.Idle(ids[i], [&, i] {
      ++closed[i];
      limiter.Remove(ids[i]);
    });
  }
  // Connection 0 starts a request: it is busy, and never chosen.
  EXPECT_TRUE(limiter.Busy(ids[0]));
  Id fresh = 0;
  ASSERT_EQ(limiter.Add("10.9.9.9", fresh), Result::Ok);
  EXPECT_EQ(closed[1], 1) << "the longest idle one";
  EXPECT_FALSE(limiter.Busy(ids[1])) << "chosen to be closed: its request may not begin";
  // Idle again after its request: now the newest idle one.
  limiter.Idle(ids[0], [&] {
    ++closed[0];
    limiter.Remove(ids[0]);
  });
  for (int k = 0; k < 61; ++k) {
    // Every other idle connection goes before the one idle the shortest.
    if (k == 60) {
      EXPECT_EQ(closed[0], 0);
    }
    // Each new one stays open: the count stays at the threshold, one idle one less each time.
    Id more = 0;
    ASSERT_EQ(limiter.Add("10.9.9." + std::to_string(k % 50), more), Result::Ok) << k;
    EXPECT_EQ(limiter.open(), 62);
  }
  for (std::size_t i = 0; i < closed.size(); ++i) EXPECT_EQ(closed[i], 1) << i;
  EXPECT_EQ(limiter.idle(), 0);
  // Once every connection is busy, the limit holds.
  Id last = 0;
  ASSERT_EQ(limiter.Add("10.1.1.1", last), Result::Ok);
  ASSERT_EQ(limiter.Add("10.1.1.2", last), Result::Ok);
  Id refused = 0;
  EXPECT_EQ(limiter.Add("10.2.2.2", refused), Result::TooMany);
  EXPECT_EQ(limiter.open(), 64);
}

}  // namespace
}  // namespace hx::server
