#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// A store whose primary server the Redis Sentinels of a site name; after
// a failover they name the replica that took its place.
struct SentinelAddress {
  std::vector<StoreAddress> sentinels;  // each sentinel's host and port
  std::string primary;                  // the name the sentinels know the primary by
  int db = 0;
};

// Reads "redis-sentinel://HOST[:PORT][,HOST[:PORT]...]/NAME[/DB]" (port
// 26379 when left out); nothing when the text is not of that form.
std::optional<SentinelAddress> ParseSentinelAddress(std::string_view text);

// "redis-sentinel://HOST:PORT,.../NAME/DB", as messages name it.
std::string SentinelName(const SentinelAddress& address);

// "HOST:PORT" of a primary the sentinels named.
std::string PrimaryName(const StoreAddress& primary);

// A store setting as a message may show it when it does not parse:
// whatever stands between "//" and the last '@' could be a password and is
// left out.
std::string ShownStoreText(std::string_view text);

}  // namespace dova
