// The platform's side of a RedisLink: a TCP connection whose every wait is
// bounded. Linux and Windows differ only here, in their socket calls; the
// protocol (redis_wire) and the exchange (redis_link.cpp) are one code.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "redis_link.h"

namespace dova {

struct RedisLink::Connection {
  // Connects to `address` (a host name is looked up) within `timeout`;
  // every later send and receive then waits at most `timeout`. Nothing,
  // with the reason in `*error`, when it cannot.
  static std::unique_ptr<Connection> Open(const StoreAddress& address,
                                          std::chrono::milliseconds timeout, std::string* error);

  explicit Connection(std::uintptr_t s) : socket(s) {}
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // All of `bytes`; false with the reason.
  bool Send(std::string_view bytes, std::string* error);
  // Appends at least one byte to `buffer`; false with the reason when
  // none came in time or can come.
  bool Receive(std::string& buffer, std::string* error);

  std::uintptr_t socket;  // a descriptor, or a Windows SOCKET
};

}  // namespace dova
