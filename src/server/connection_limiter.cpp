#include "server/connection_limiter.h"

namespace hx::server {

ConnectionLimiter::Result ConnectionLimiter::Add(const std::string& ip) {
  std::lock_guard lock(mutex_);
  if (total_ >= max_) return Result::TooMany;
  int& mine = perAddress_[ip];
  if (mine >= maxPer_) return Result::TooManyFromAddress;
  ++mine;
  ++total_;
  return Result::Ok;
}

void ConnectionLimiter::Remove(const std::string& ip) {
  std::lock_guard lock(mutex_);
  const auto it = perAddress_.find(ip);
  if (it != perAddress_.end() && --it->second <= 0) perAddress_.erase(it);
  --total_;
}

}  // namespace hx::server
