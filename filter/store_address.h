#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dova {

// Where a shared greylist store is reached: a Redis server and one of its
// numbered databases.
struct StoreAddress {
  std::string host;  // a name, an IPv4 address, or an IPv6 address without brackets
  int port = 6379;
  int db = 0;
};

// Reads "redis://HOST[:PORT][/DB]" (an IPv6 HOST in brackets); nothing when
// the text is not of that form. A password never belongs in it: a text
// with an '@' is refused.
std::optional<StoreAddress> ParseStoreAddress(std::string_view text);

// The store as messages name it: "redis://HOST:PORT/DB".
std::string StoreName(const StoreAddress& address);

// A store setting as a message may show it when it does not parse:
// whatever stands between "//" and the last '@' could be a password and is
// left out.
std::string ShownStoreText(std::string_view text);

}  // namespace dova
