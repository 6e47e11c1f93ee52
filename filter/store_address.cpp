#include "store_address.h"

#include <limits>

namespace dova {
namespace {

constexpr std::string_view kScheme = "redis://";

// A run of decimal digits no greater than `limit`; nothing otherwise.
std::optional<int> BoundedNumber(std::string_view digits, int limit) {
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
  return c > ' ' && c != ':' && c != '/' && c != '@' && c != '[' && c != ']' && c != 0x7f;
}

// Splits "HOST" or "[V6]" off the front of `rest`; nothing when malformed.
std::optional<std::string> TakeHost(std::string_view& rest) {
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

}  // namespace

std::optional<StoreAddress> ParseStoreAddress(std::string_view text) {
  if (text.substr(0, kScheme.size()) != kScheme) return std::nullopt;
  std::string_view rest = text.substr(kScheme.size());
  StoreAddress address;
  auto host = TakeHost(rest);
  if (!host) return std::nullopt;
  address.host = *host;
  if (!rest.empty() && rest.front() == ':') {
    const size_t end = rest.find('/');
    auto port = BoundedNumber(rest.substr(1, end == std::string_view::npos ? end : end - 1), 65535);
    if (!port || *port == 0) return std::nullopt;
    address.port = *port;
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  }
  if (!rest.empty()) {
    if (rest.front() != '/') return std::nullopt;
    auto db = BoundedNumber(rest.substr(1), std::numeric_limits<int>::max());
    if (!db) return std::nullopt;
    address.db = *db;
  }
  return address;
}

std::string StoreName(const StoreAddress& address) {
  const bool v6 = address.host.find(':') != std::string::npos;
  std::string name(kScheme);
  if (v6) name.append(1, '[').append(address.host).append(1, ']');
  else name.append(address.host);
  name.append(1, ':').append(std::to_string(address.port));
  name.append(1, '/').append(std::to_string(address.db));
  return name;
}

std::string ShownStoreText(std::string_view text) {
  const size_t at = text.rfind('@');
  if (at == std::string_view::npos) return std::string(text);
  const size_t slashes = text.find("//");
  const size_t keep = slashes == std::string_view::npos || slashes > at ? 0 : slashes + 2;
  return std::string(text.substr(0, keep)) + "..." + std::string(text.substr(at));
}

}  // namespace dova
