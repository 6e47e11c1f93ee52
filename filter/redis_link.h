#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "redis_reply.h"
#include "store_address.h"

namespace dova {

// One connection to a Redis server on which every wait is bounded: the
// connect and each reply take at most the timeout given, so a server that
// is down, unreachable or stuck ends the caller's work instead of holding
// it.
class RedisLink {
 public:
  // Nothing when the server cannot be reached in time; the reason is in
  // `*error`.
  static std::unique_ptr<RedisLink> Connect(const StoreAddress& address,
                                            std::chrono::milliseconds timeout, std::string* error);

  RedisLink(const RedisLink&) = delete;
  RedisLink& operator=(const RedisLink&) = delete;
  ~RedisLink();

  // Sends the commands in one go and reads one reply for each. An error
  // reply is a reply. False when the connection failed or a reply did not
  // come in time: the reason is in error(), and the link is of no further
  // use.
  bool Exchange(const std::vector<RedisCommand>& commands, std::vector<RedisReply>* replies);

  const std::string& error() const { return error_; }
  bool failed() const { return !error_.empty(); }

 private:
  struct Connection;  // the platform's side
  explicit RedisLink(std::unique_ptr<Connection> connection);
  bool Fail(std::string reason) {
    error_ = std::move(reason);
    return false;
  }

  std::unique_ptr<Connection> connection_;
  std::string error_;
};

}  // namespace dova
