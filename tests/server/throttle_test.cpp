// The throttle of failed authentications, on its own: slowed replies, the block, and what
// ends either.
#include "server/throttle.h"

#include <gtest/gtest.h>

#include <thread>

namespace hx::server {
namespace {

using std::chrono::milliseconds;

TEST(AuthThrottleTest, FailuresSlowTheRepliesThenBlockTheAddress) {
  AuthThrottle throttle(3, 5, std::chrono::seconds(60));
  struct Step {
    int delayMs;
    bool nowBlocked;
    bool blocked;  // after this failure
  };
  // The delay doubles from the third failure on, up to 16 times the first.
  const Step steps[] = {{0, false, false},   {0, false, false},  {250, false, false},
                        {500, false, false}, {1000, true, true}, {2000, false, true},
                        {4000, false, true}, {4000, false, true}};
  int n = 0;
  for (const Step& s : steps) {
    ++n;
    const AuthThrottle::Verdict v = throttle.Fail("10.0.0.1");
    EXPECT_EQ(v.delay, milliseconds(s.delayMs)) << "failure " << n;
    EXPECT_EQ(v.nowBlocked, s.nowBlocked) << "failure " << n;
    EXPECT_EQ(throttle.Blocked("10.0.0.1"), s.blocked) << "failure " << n;
  }
  // Another address is not touched.
  EXPECT_FALSE(throttle.Blocked("10.0.0.2"));
  EXPECT_EQ(throttle.Fail("10.0.0.2").delay, milliseconds(0));
}

TEST(AuthThrottleTest, ASuccessForgetsFailuresButNotABlock) {
  AuthThrottle throttle(2, 4, std::chrono::seconds(60));
  throttle.Fail("10.0.0.1");
  throttle.Fail("10.0.0.1");
  throttle.Fail("10.0.0.1");
  throttle.Succeed("10.0.0.1");
  // Counted from one again.
  EXPECT_EQ(throttle.Fail("10.0.0.1").delay, milliseconds(0));
  for (int i = 0; i < 3; ++i) throttle.Fail("10.0.0.1");
  ASSERT_TRUE(throttle.Blocked("10.0.0.1"));
  throttle.Succeed("10.0.0.1");
  EXPECT_TRUE(throttle.Blocked("10.0.0.1"));
  // And the failures still count: the next one is slowed as the fifth.
  EXPECT_EQ(throttle.Fail("10.0.0.1").delay, milliseconds(2000));
}

TEST(AuthThrottleTest, TimeEndsABlockAndForgetsOldFailures) {
  const milliseconds blockFor(100);
  AuthThrottle throttle(2, 3, blockFor);
  for (int i = 0; i < 3; ++i) throttle.Fail("10.0.0.1");
  ASSERT_TRUE(throttle.Blocked("10.0.0.1"));
  // Failures of another address, older than a block, are forgotten too.
  throttle.Fail("10.0.0.2");
  throttle.Fail("10.0.0.2");
  std::this_thread::sleep_for(blockFor + milliseconds(50));
  EXPECT_FALSE(throttle.Blocked("10.0.0.1"));
  // A fresh start: neither slowed nor blocked again at once.
  const AuthThrottle::Verdict v = throttle.Fail("10.0.0.1");
  EXPECT_EQ(v.delay, milliseconds(0));
  EXPECT_FALSE(v.nowBlocked);
  EXPECT_EQ(throttle.Fail("10.0.0.2").delay, milliseconds(0));
}

}  // namespace
}  // namespace hx::server
