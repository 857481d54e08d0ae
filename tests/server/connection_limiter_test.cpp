#include "server/connection_limiter.h"

#include <gtest/gtest.h>

namespace hx::server {
namespace {

using Result = ConnectionLimiter::Result;

TEST(ConnectionLimiterTest, LimitsConnectionsInTotalAndPerAddress) {
  ConnectionLimiter limiter(3, 2);
  EXPECT_EQ(limiter.Add("10.0.0.1"), Result::Ok);
  EXPECT_EQ(limiter.Add("10.0.0.1"), Result::Ok);
  EXPECT_EQ(limiter.Add("10.0.0.1"), Result::TooManyFromAddress);
  EXPECT_EQ(limiter.Add("10.0.0.2"), Result::Ok);
  // A refused connection took no room: the server is full with three.
  EXPECT_EQ(limiter.Add("10.0.0.3"), Result::TooMany);
  // A closed connection gives its room back, to its address and to the total.
  limiter.Remove("10.0.0.1");
  EXPECT_EQ(limiter.Add("10.0.0.3"), Result::Ok);
  EXPECT_EQ(limiter.Add("10.0.0.1"), Result::TooMany);
  limiter.Remove("10.0.0.2");
  EXPECT_EQ(limiter.Add("10.0.0.1"), Result::Ok);
  EXPECT_EQ(limiter.Add("10.0.0.1"), Result::TooMany);
  // An address whose connections all closed starts again from none.
  limiter.Remove("10.0.0.3");
  limiter.Remove("10.0.0.1");
  limiter.Remove("10.0.0.1");
  EXPECT_EQ(limiter.Add("10.0.0.3"), Result::Ok);
  EXPECT_EQ(limiter.Add("10.0.0.3"), Result::Ok);
  EXPECT_EQ(limiter.Add("10.0.0.3"), Result::TooManyFromAddress);
}

}  // namespace
}  // namespace hx::server
