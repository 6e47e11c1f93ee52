/*
 * Turns numeric address text into socket addresses and decides, by masked byte comparison, which
 * configured network a remote address falls in. Settings entries pass through ParseExemptNet and
 * ParseGroupingNet into lists that the caller owns; a remote address is parsed afresh for each
 * lookup and tested against a list by Matches. KeyAddress goes one step further and masks the
 * address with the key mask of the grouping network it matched. Text that does not parse gives an
 * empty result, or a null pointer from the Find functions. The code keeps no state between calls.
 */
#include "netlist.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#endif

#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

#include "decimal.h"
#include "split_fields.h"

namespace dova {
namespace {

// Longer address text is cut to this length before it is parsed, so the text that was checked is
// also the text handed back.
constexpr size_t kMaxAddressText = 254;
// Larger socket addresses than this are not IP addresses we can keep.
constexpr size_t kMaxSocketAddress = 80;

// Frees the whole resolver list on every return path. Pointers into the list die with it, so a
// chosen address has to be copied out first.
struct AddrinfoDeleter {
  void operator()(addrinfo* list) const { freeaddrinfo(list); }
};
using AddrinfoList = std::unique_ptr<addrinfo, AddrinfoDeleter>;

// IPv4-first asks for both families; the preference is applied afterwards, when the results are
// searched.
int FamilyHint(Family family) {
  switch (family) {
    case Family::kIpv4Only: return AF_INET;
    case Family::kIpv6Only: return AF_INET6;
    case Family::kIpv4First: break;
  }
  return AF_UNSPEC;
}

// The first result of `family`, if any.
const addrinfo* FindFamily(const addrinfo* list, int family) {
  for (; list; list = list->ai_next)
    if (list->ai_family == family) return list;
  return nullptr;
}

// An address in its plain form — four decimal bytes, or IPv6 without a
// zone — of a family `family` admits, read without the resolver: the
// resolver's answer for such a text is this same address, and reading it
// here spares a run the resolver's code. Anything else, and a plain
// address of a family the caller excludes, is left to the resolver.
std::optional<NumericAddress> ParsePlainAddress(const std::string& node, Family family) {
  NumericAddress address;
  if (family != Family::kIpv6Only) {
    sockaddr_in v4{};
    if (inet_pton(AF_INET, node.c_str(), &v4.sin_addr) == 1) {
      v4.sin_family = AF_INET;
      // Copied into zeroed storage, so the bytes beyond the smaller structure stay zero.
      std::memcpy(&address.storage, &v4, sizeof v4);
      return address;
    }
  }
  if (family != Family::kIpv4Only) {
    sockaddr_in6 v6{};
    if (inet_pton(AF_INET6, node.c_str(), &v6.sin6_addr) == 1) {
      v6.sin6_family = AF_INET6;
      std::memcpy(&address.storage, &v6, sizeof v6);
      return address;
    }
  }
  return std::nullopt;
}

// IPv6 whose first ten bytes are zero and whose next two are both 0xFF
// (mapped) or both 0x00 (compatible): its last four bytes are IPv4.
bool IsMapped(const NumericAddress& address) {
  if (address.family() != AF_INET6) return false;
  const std::uint8_t* b = address.bytes();
  for (int i = 0; i < 10; ++i)
    if (b[i] != 0) return false;
  return (b[10] == 0xFF && b[11] == 0xFF) || (b[10] == 0 && b[11] == 0);
}

bool MaskedEqual(const std::uint8_t* a, const std::uint8_t* n, const std::uint8_t* m,
                 size_t count) {
  for (size_t i = 0; i < count; ++i)
    if ((a[i] & m[i]) != (n[i] & m[i])) return false;
  return true;
}

}  // namespace

std::uint8_t* NumericAddress::bytes() {
  return const_cast<std::uint8_t*>(static_cast<const NumericAddress*>(this)->bytes());
}

// Null for any family but the two IP ones, where byte_count is 0; check the family before reading
// through it.
const std::uint8_t* NumericAddress::bytes() const {
  const auto* base = reinterpret_cast<const std::uint8_t*>(&storage);
  if (family() == AF_INET) return base + offsetof(sockaddr_in, sin_addr);
  if (family() == AF_INET6) return base + offsetof(sockaddr_in6, sin6_addr);
  return nullptr;
}

size_t NumericAddress::byte_count() const {
  if (family() == AF_INET) return 4;
  if (family() == AF_INET6) return 16;
  return 0;
}

std::optional<NumericAddress> ParseNumericAddress(std::string_view text, Family family) {
  // The resolver reads a C string: a zero byte would hide the rest.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  const std::string node(text);
  // Tries IPv4 before IPv6, the same preference as the search of the resolver's results below.
  if (auto plain = ParsePlainAddress(node, family)) return plain;
  addrinfo hints{};
  hints.ai_flags = AI_NUMERICHOST;
  hints.ai_family = FamilyHint(family);
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* raw = nullptr;
  if (getaddrinfo(node.c_str(), nullptr, &hints, &raw) != 0) return std::nullopt;
  AddrinfoList list(raw);
  // Both IPv4-only and IPv4-first look for IPv4 here; only the latter falls back to IPv6 on the
  // next line.
  const addrinfo* found = FindFamily(list.get(), family == Family::kIpv6Only ? AF_INET6 : AF_INET);
  if (!found && family == Family::kIpv4First) found = FindFamily(list.get(), AF_INET6);
  if (!found || !found->ai_addr) return std::nullopt;
  const auto length = static_cast<size_t>(found->ai_addrlen);
  // Bounds the copy below, which writes into a fixed-size storage.
  if (length > kMaxSocketAddress || length > sizeof(sockaddr_storage)) return std::nullopt;
  NumericAddress address;
  std::memcpy(&address.storage, found->ai_addr, length);
  return address;
}

Family FamilyOf(const NumericAddress& address) {
  return address.family() == AF_INET ? Family::kIpv4Only : Family::kIpv6Only;
}

std::optional<AddressWithPort> ParseAddressWithPort(std::string_view text) {
  std::string_view address = text;
  std::string_view rest;
  if (!text.empty() && text.front() == '[') {
    const size_t close = text.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    address = text.substr(1, close - 1);
    rest = text.substr(close + 1);
    // The bar is looked for before the colon, because IPv6 text is itself full of colons:
    // "2001:db8::1|25" splits into 2001:db8::1 and 25. In brackets, "[2001:db8::1]:25" gives the
    // same two parts.
    size_t mark = rest.find('|');
    if (mark == std::string_view::npos) mark = rest.find(':');
    rest = mark == std::string_view::npos ? std::string_view() : rest.substr(mark + 1);
  } else {
    size_t mark = text.find('|');
    if (mark == std::string_view::npos) mark = text.find(':');
    if (mark != std::string_view::npos) {
      address = text.substr(0, mark);
      rest = text.substr(mark + 1);
    }
  }
  address = address.substr(0, kMaxAddressText);
  if (!ParseNumericAddress(address, Family::kIpv4First)) return std::nullopt;
  return AddressWithPort{std::string(address), ParseDecimal(rest)};
}

bool Matches(const NumericAddress& address, const NumericAddress& network,
             const NumericAddress& mask) {
  const int a = address.family();
  const int n = network.family();
  // Keeps the null pointer that bytes() gives for other families out of the comparisons below.
  if ((a != AF_INET && a != AF_INET6) || (n != AF_INET && n != AF_INET6)) return false;
  if (mask.family() != n) return false;
  if (a == n)
    return MaskedEqual(address.bytes(), network.bytes(), mask.bytes(), address.byte_count());
  if (a == AF_INET)
    return IsMapped(network) &&
           MaskedEqual(address.bytes(), network.bytes() + 12, mask.bytes() + 12, 4);
  return IsMapped(address) && MaskedEqual(address.bytes() + 12, network.bytes(), mask.bytes(), 4);
}

std::optional<ExemptNet> ParseExemptNet(std::string_view entry) {
  const auto fields = SplitFields(entry, ',');
  if (fields.size() < 2) return std::nullopt;
  const auto network = ParseNumericAddress(fields[0], Family::kIpv4First);
  if (!network) return std::nullopt;
  // The mask must come out in the network's own family, since Matches refuses a pair that differs.
  const auto mask = ParseNumericAddress(fields[1], FamilyOf(*network));
  if (!mask) return std::nullopt;
  return ExemptNet{*network, *mask};
}

std::optional<GroupingNet> ParseGroupingNet(std::string_view entry) {
  const auto fields = SplitFields(entry, ',');
  if (fields.size() < 3) return std::nullopt;
  const auto network = ParseNumericAddress(fields[0], Family::kIpv4First);
  if (!network) return std::nullopt;
  const auto mask = ParseNumericAddress(fields[1], FamilyOf(*network));
  const auto key_mask = ParseNumericAddress(fields[2], FamilyOf(*network));
  if (!mask || !key_mask) return std::nullopt;
  return GroupingNet{*network, *mask, *key_mask};
}

bool IsExempt(const ExemptNets& xnet, std::string_view remote_address) {
  return FindExemptNet(xnet, remote_address) != nullptr;
}

const ExemptNet* FindExemptNet(const ExemptNets& xnet, std::string_view remote_address) {
  const auto address = ParseNumericAddress(remote_address, Family::kIpv4First);
  if (!address) return nullptr;
  // The first match wins, so the order of the list decides between overlapping networks. The
  // pointer returned points into the list and lasts only as long as that element.
  for (const ExemptNet& net : xnet)
    if (Matches(*address, net.network, net.mask)) return &net;
  return nullptr;
}

const GroupingNet* FindGroupingNet(const GroupingNets& mnet, std::string_view remote_address) {
  const auto address = ParseNumericAddress(remote_address, Family::kIpv4First);
  if (!address) return nullptr;
  for (const GroupingNet& net : mnet)
    if (Matches(*address, net.network, net.mask)) return &net;
  return nullptr;
}

std::string FormatNumericAddress(const NumericAddress& address) {
  const socklen_t length = address.family() == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
  char text[256];
  if (getnameinfo(reinterpret_cast<const sockaddr*>(&address.storage), length, text, sizeof text,
                  nullptr, 0, NI_NUMERICHOST) != 0)
    return std::string();
  return text;
}

std::string KeyAddress(const GroupingNets& mnet, std::string_view remote_address) {
  const GroupingNet* group = FindGroupingNet(mnet, remote_address);
  if (!group) return std::string(remote_address);
  // Parsed again in the key mask's family, so that the loop below pairs bytes of equal count. An
  // address that cannot be read in that family stands as its own key.
  auto key = ParseNumericAddress(remote_address, FamilyOf(group->key_mask));
  if (!key) return std::string(remote_address);
  const std::uint8_t* key_mask = group->key_mask.bytes();
  for (size_t i = 0; i < key->byte_count(); ++i) key->bytes()[i] &= key_mask[i];
  return FormatNumericAddress(*key);
}

}  // namespace dova
