/*
 * Reads store settings into addresses and writes addresses back as text. Both parsers match a
 * scheme and then hand one view, `rest`, to the helpers, which cut what they understood off its
 * front, so each step starts where the last one stopped. A malformed part, or anything left over
 * at the end, refuses the whole setting. The names written back always carry the port, even where
 * the setting left it out.
 */
#include "store_address.h"

#include <limits>

namespace dova {
namespace {

constexpr std::string_view kScheme = "redis://";
constexpr std::string_view kSentinelScheme = "redis-sentinel://";
constexpr int kRedisPort = 6379;
constexpr int kSentinelPort = 26379;

// A run of decimal digits no greater than `limit`; nothing otherwise.
std::optional<int> BoundedNumber(std::string_view digits, int limit) {
  // Ten digits are enough for the largest limit, 2147483647, and cannot overflow `value`, so the
  // limit need only be checked after the loop.
  if (digits.empty() || digits.size() > 10) return std::nullopt;
  long long value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > limit) return std::nullopt;
  return static_cast<int>(value);
}

bool IsHostCharacter(char c) {
  // A comma separates the sentinels of a list; no host name holds one.
  return c > ' ' && c != ':' && c != '/' && c != '@' && c != '[' && c != ']' && c != ',' &&
         c != 0x7f;
}

// Splits "HOST" or "[V6]" off the front of `rest`; nothing when malformed.
std::optional<std::string> TakeHost(std::string_view& rest) {
  // The brackets tell the address's own colons from the one before a port; the host is kept
  // without them, and "[]" is refused.
  if (!rest.empty() && rest.front() == '[') {
    const size_t close = rest.find(']');
    if (close == std::string_view::npos || close == 1) return std::nullopt;
    std::string host(rest.substr(1, close - 1));
    for (char c : host)
      if (!(c == ':' || c == '.' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') ||
            (c >= 'A' && c <= 'F')))
        return std::nullopt;
    rest.remove_prefix(close + 1);
    return host;
  }
  size_t end = 0;
  while (end < rest.size() && IsHostCharacter(rest[end])) ++end;
  if (end == 0) return std::nullopt;
  std::string host(rest.substr(0, end));
  rest.remove_prefix(end);
  return host;
}

// "HOST[:PORT]" off the front of `rest`; nothing when malformed.
std::optional<StoreAddress> TakeEndpoint(std::string_view& rest, int default_port) {
  auto host = TakeHost(rest);
  if (!host) return std::nullopt;
  StoreAddress address;
  address.host = *host;
  address.port = default_port;
  if (!rest.empty() && rest.front() == ':') {
    size_t end = 1;
    while (end < rest.size() && rest[end] >= '0' && rest[end] <= '9') ++end;
    // A bare ':' leaves no digits and is refused, as are port 0 and 65536.
    auto port = BoundedNumber(rest.substr(1, end - 1), 65535);
    if (!port || *port == 0) return std::nullopt;
    address.port = *port;
    rest.remove_prefix(end);
  }
  return address;
}

// "HOST:PORT", an IPv6 address in brackets.
std::string EndpointName(const StoreAddress& address) {
  // TakeHost lets a colon through only inside brackets, so one here means IPv6: "::1" with port
  // 6379 becomes "[::1]:6379".
  const bool v6 = address.host.find(':') != std::string::npos;
  std::string name = v6 ? "[" + address.host + "]" : address.host;
  return name.append(1, ':').append(std::to_string(address.port));
}

}  // namespace

std::optional<StoreAddress> ParseStoreAddress(std::string_view text) {
  if (text.substr(0, kScheme.size()) != kScheme) return std::nullopt;
  std::string_view rest = text.substr(kScheme.size());
  auto address = TakeEndpoint(rest, kRedisPort);
  if (!address) return std::nullopt;
  if (!rest.empty()) {
    if (rest.front() != '/') return std::nullopt;
    // The number must fill the remainder: "/3" gives database 3, while "/" and "/3/" are refused.
    auto db = BoundedNumber(rest.substr(1), std::numeric_limits<int>::max());
    if (!db) return std::nullopt;
    address->db = *db;
  }
  return address;
}

std::optional<SentinelAddress> ParseSentinelAddress(std::string_view text) {
  if (text.substr(0, kSentinelScheme.size()) != kSentinelScheme) return std::nullopt;
  std::string_view rest = text.substr(kSentinelScheme.size());
  SentinelAddress address;
  do {
    // From the second round on, the loop condition has seen this comma; with no host after it,
    // TakeEndpoint fails.
    if (!address.sentinels.empty()) rest.remove_prefix(1);  // the comma
    auto sentinel = TakeEndpoint(rest, kSentinelPort);
    if (!sentinel) return std::nullopt;
    address.sentinels.push_back(*sentinel);
  } while (!rest.empty() && rest.front() == ',');
  if (rest.empty() || rest.front() != '/') return std::nullopt;
  rest.remove_prefix(1);
  const size_t slash = rest.find('/');
  // Without a second slash the name runs to the end and the database stays 0.
  address.primary = std::string(rest.substr(0, slash));
  if (address.primary.empty()) return std::nullopt;
  for (char c : address.primary)
    if (!IsHostCharacter(c)) return std::nullopt;
  if (slash != std::string_view::npos) {
    auto db = BoundedNumber(rest.substr(slash + 1), std::numeric_limits<int>::max());
    if (!db) return std::nullopt;
    address.db = *db;
  }
  return address;
}

std::string StoreName(const StoreAddress& address) {
  return std::string(kScheme) + EndpointName(address) + "/" + std::to_string(address.db);
}

std::string SentinelName(const SentinelAddress& address) {
  std::string name(kSentinelScheme);
  for (size_t i = 0; i < address.sentinels.size(); ++i)
    name.append(i == 0 ? "" : ",").append(EndpointName(address.sentinels[i]));
  return name + "/" + address.primary + "/" + std::to_string(address.db);
}

std::string PrimaryName(const StoreAddress& primary) { return EndpointName(primary); }

std::string ShownStoreText(std::string_view text) {
  const size_t at = text.rfind('@');
  if (at == std::string_view::npos) return std::string(text);
  const size_t slashes = text.find("//");
  // A "//" behind the '@' is no scheme's, so then nothing before the '@' is shown.
  const size_t keep = slashes == std::string_view::npos || slashes > at ? 0 : slashes + 2;
  return std::string(text.substr(0, keep)) + "..." + std::string(text.substr(at));
}

}  // namespace dova
