#pragma once

#include <deque>
#include <optional>
#include <string>

namespace dova {

// What a check run knows about one message.
struct Envelope {
  std::optional<std::string> remote_address;  // set together with key_address
  std::optional<std::string> key_address;
  std::optional<std::string> local_address;
  std::string sender = "null";
  std::deque<std::string> recipients;  // most recent first

  bool Complete() const {
    return remote_address && key_address && !recipients.empty();
  }
};

}  // namespace dova
