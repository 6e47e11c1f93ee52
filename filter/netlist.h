#pragma once

#include <sys/types.h>
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <sys/socket.h>
#endif

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace dova {

// A numeric IPv4 or IPv6 address; only the family and address bytes count.
struct NumericAddress {
  sockaddr_storage storage{};

  int family() const { return storage.ss_family; }
  // The 4 or 16 address bytes; empty for any other family.
  std::uint8_t* bytes();
  const std::uint8_t* bytes() const;
  size_t byte_count() const;
};

struct ExemptNet {
  NumericAddress network;
  NumericAddress mask;
};

struct GroupingNet {
  NumericAddress network;
  NumericAddress mask;
  NumericAddress key_mask;
};

// Which families a numeric address may come out as.
enum class Family {
  kIpv4First,  // IPv4 if the text gives one, else IPv6
  kIpv4Only,
  kIpv6Only,
};

// Parses a numeric address; host names are never looked up.
std::optional<NumericAddress> ParseNumericAddress(std::string_view text, Family family);

// The family choice that accepts only `address`'s family.
Family FamilyOf(const NumericAddress& address);

struct AddressWithPort {
  std::string address;  // as written, at most 254 characters
  std::int32_t port = 0;
};

// Reads "[addr]:port", "[addr]|port", "addr|port", "addr:port" or "addr".
std::optional<AddressWithPort> ParseAddressWithPort(std::string_view text);

// Whether `address` lies in `network` under `mask`, across IPv4 and
// IPv4-mapped or -compatible IPv6.
bool Matches(const NumericAddress& address, const NumericAddress& network,
             const NumericAddress& mask);

// The networks of the settings, the most recently added first.
using ExemptNets = std::deque<ExemptNet>;
using GroupingNets = std::deque<GroupingNet>;

// "network,mask[,...]"; nothing if the entry does not parse.
std::optional<ExemptNet> ParseExemptNet(std::string_view entry);

// "network,mask,keymask[,...]"; nothing if the entry does not parse.
std::optional<GroupingNet> ParseGroupingNet(std::string_view entry);

// Whether a remote address lies in one of the exempt networks.
bool IsExempt(const ExemptNets& xnet, std::string_view remote_address);

// The exempt network that lets `remote_address` through, if any.
const ExemptNet* FindExemptNet(const ExemptNets& xnet, std::string_view remote_address);

// The grouping network that reduces `remote_address` to its key address:
// the most recent one that holds it, if any.
const GroupingNet* FindGroupingNet(const GroupingNets& mnet, std::string_view remote_address);

// Numeric host text of an address ("192.0.2.1", "2001:db8::1"); empty when
// the platform cannot format it.
std::string FormatNumericAddress(const NumericAddress& address);

// The address that stands for `remote_address` in triplet keys: reduced by
// the most recent grouping network that holds it, else the text itself.
std::string KeyAddress(const GroupingNets& mnet, std::string_view remote_address);

}  // namespace dova
