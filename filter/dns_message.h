#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dova {

// The two kinds of address record a host name is asked for.
enum class DnsType : std::uint16_t { kA = 1, kAaaa = 28 };

// A query for `name`'s records of `type`, recursion desired; nothing when
// the name cannot be put in a query (an empty label, or one too long).
std::optional<std::string> FormatDnsQuery(std::uint16_t id, std::string_view name, DnsType type);

// What a name server answered.
struct DnsAnswer {
  enum class Outcome { kAddresses, kNoSuchName, kFailed };
  Outcome outcome = Outcome::kFailed;
  std::vector<std::string> addresses;  // numeric, of the type asked for
};

// Reads a reply to the query `id` of `type`; nothing when the bytes are
// not such a reply (another query's, or malformed). The reply is trusted
// in nothing: every length is checked against the bytes there are.
std::optional<DnsAnswer> ParseDnsReply(std::string_view reply, std::uint16_t id, DnsType type);

}  // namespace dova
