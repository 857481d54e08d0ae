#pragma once

#include <mutex>
#include <string>
#include <unordered_map>

namespace hx::server {

// Open connections, in total and per address.
class ConnectionLimiter {
 public:
  ConnectionLimiter(int total, int perAddress) : max_(total), maxPer_(perAddress) {}

  enum class Result { Ok, TooMany, TooManyFromAddress };

  // A new connection from `ip`: counted when Ok, to be given back with Remove().
  Result Add(const std::string& ip);
  void Remove(const std::string& ip);

 private:
  const int max_;
  const int maxPer_;
  std::mutex mutex_;
  int total_ = 0;
  std::unordered_map<std::string, int> perAddress_;
};

}  // namespace hx::server
