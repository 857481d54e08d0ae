// The throttle of failed authentications, on its own, on a clock of the test's: slowed
// replies, the block, the decay that alone ends a score, and the bound on its table.
#include "server/throttle.h"

#include <gtest/gtest.h>

namespace hx::server {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using Clock = AuthThrottle::Clock;

ThrottleSettings Settings(int delayFrom, int blockAt, milliseconds window = seconds(300),
                          milliseconds blockFor = seconds(300)) {
  ThrottleSettings s;
  s.delayFrom = delayFrom;
  s.blockAt = blockAt;
  s.window = window;
  s.blockFor = blockFor;
  return s;
}

TEST(AuthThrottleTest, FailuresSlowTheRepliesThenBlockTheKey) {
  AuthThrottle throttle(Settings(3, 7));
  const Clock::time_point t = Clock::now();
  struct Step {
    int delayMs;
    bool nowBlocked;
  };
  // The delay doubles from the third failure on, up to 16 times the first.
  const Step steps[] = {{0, false},    {0, false},    {250, false}, {500, false},
                        {1000, false}, {2000, false}, {4000, true}, {4000, false}};
  int n = 0;
  const std::string key = AuthThrottle::AddressKey("10.0.0.1");
  for (const Step& s : steps) {
    ++n;
    EXPECT_EQ(throttle.Blocked(key, t), n > 7) << "before failure " << n;
    const AuthThrottle::Verdict v = throttle.Fail(key, t);
    EXPECT_EQ(v.delay, milliseconds(s.delayMs)) << "failure " << n;
    EXPECT_EQ(v.nowBlocked, s.nowBlocked) << "failure " << n;
  }
  // Another key is not touched.
  EXPECT_FALSE(throttle.Blocked(AuthThrottle::AddressKey("10.0.0.2"), t));
  EXPECT_FALSE(throttle.Blocked(AuthThrottle::UserKey("10.0.0.1"), t));
  EXPECT_EQ(throttle.Fail(AuthThrottle::AddressKey("10.0.0.2"), t).delay, milliseconds(0));
}

// Failures decay over the window; nothing else forgets them. Two failures, then a pause
// (as a good request in between would be), repeated: blocked within the window, where a
// reset count would never get there.
TEST(AuthThrottleTest, FailuresDecayOverTheWindowAndOnlyThen) {
  AuthThrottle throttle(Settings(3, 10, seconds(300)));
  const std::string key = AuthThrottle::AddressKey("10.0.0.1");
  Clock::time_point t = Clock::now();
  int failures = 0;
  bool blocked = false;
  while (failures < 40 && !blocked) {
    for (int i = 0; i < 2; ++i) {
      ++failures;
      blocked = blocked || throttle.Fail(key, t).blocked;
    }
    t += seconds(5);
  }
  EXPECT_TRUE(blocked);
  EXPECT_LE(failures, 12);  // 10, and what decayed meanwhile

  // The score falls by blockAt per window, steadily.
  AuthThrottle fresh(Settings(3, 10, seconds(300)));
  const Clock::time_point t0 = Clock::now();
  for (int i = 0; i < 6; ++i) fresh.Fail(key, t0);
  EXPECT_NEAR(fresh.Score(key, t0), 6.0, 1e-6);
  EXPECT_NEAR(fresh.Score(key, t0 + seconds(60)), 4.0, 1e-6);
  EXPECT_NEAR(fresh.Score(key, t0 + seconds(150)), 1.0, 1e-6);
  EXPECT_EQ(fresh.Score(key, t0 + seconds(300)), 0.0);
  // After half a window six failures are worth one: the next reply is not slowed.
  EXPECT_EQ(fresh.Fail(key, t0 + seconds(150)).delay, milliseconds(0));
  EXPECT_EQ(fresh.Fail(key, t0 + seconds(150)).delay, milliseconds(250));
}

TEST(AuthThrottleTest, TimeEndsABlockButAKeyThatKeptFailingIsBlockedAgain) {
  const milliseconds blockFor(60'000);
  AuthThrottle throttle(Settings(2, 3, seconds(60), blockFor));
  const std::string quiet = AuthThrottle::UserKey("wang");
  const std::string busy = AuthThrottle::UserKey("li");
  const Clock::time_point t = Clock::now();
  for (int i = 0; i < 3; ++i) {
    throttle.Fail(quiet, t);
    throttle.Fail(busy, t);
  }
  ASSERT_TRUE(throttle.Blocked(quiet, t));
  ASSERT_TRUE(throttle.Blocked(busy, t));
  // One key goes on failing through its block, the other is left alone.
  for (int s = 10; s < 60; s += 10) throttle.Fail(busy, t + seconds(s));
  const Clock::time_point after = t + blockFor + milliseconds(1);
  EXPECT_FALSE(throttle.Blocked(quiet, after));
  EXPECT_FALSE(throttle.Blocked(busy, after));
  const AuthThrottle::Verdict q = throttle.Fail(quiet, after);
  EXPECT_FALSE(q.nowBlocked);
  EXPECT_EQ(q.delay, milliseconds(0));
  EXPECT_TRUE(throttle.Fail(busy, after).nowBlocked);
}

// A flood of failing keys (one per address of a botnet) keeps the table at its bound; the
// keys failing now are the ones kept.
TEST(AuthThrottleTest, TheTableStaysWithinItsBound) {
  ThrottleSettings s = Settings(3, 10);
  s.capacity = 160;
  AuthThrottle throttle(s);
  const Clock::time_point t = Clock::now();
  const std::string wang = AuthThrottle::UserKey("wang");
  for (int i = 0; i < 10; ++i) throttle.Fail(wang, t);
  ASSERT_TRUE(throttle.Blocked(wang, t));
  for (int i = 0; i < 20'000; ++i) {
    throttle.Fail(
        AuthThrottle::AddressKey("10.1." + std::to_string(i / 256) + "." + std::to_string(i % 256)),
        t);
  }
  EXPECT_LE(throttle.size(), s.capacity);
  EXPECT_GE(throttle.size(), s.capacity - 16);
  EXPECT_NEAR(throttle.Score(AuthThrottle::AddressKey("10.1.78.31"), t), 1.0, 1e-6);
}

}  // namespace
}  // namespace hx::server
