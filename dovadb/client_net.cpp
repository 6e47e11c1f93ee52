/*
 * Turns a client address or network in text form into a network and mask, and tests key addresses
 * against that pair. Parse refuses malformed input with nullopt; Holds treats an address that does
 * not parse as no match.
 */
#include "client_net.h"

#include "decimal.h"

namespace dovadb {
namespace {

bool AllDigits(std::string_view text) {
  // Three digits suffice for the longest prefix, 128, and keep the number small before it is
  // parsed.
  if (text.empty() || text.size() > 3) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// An address of `family` whose first `bits` bits are set.
dova::NumericAddress PrefixMask(const dova::NumericAddress& family, size_t bits) {
  dova::NumericAddress mask = family;
  std::uint8_t* bytes = mask.bytes();
  for (size_t i = 0; i < mask.byte_count(); ++i) {
    const size_t left = bits > i * 8 ? bits - i * 8 : 0;
    // For /20, byte 2 has left = 4, and 0xff00 >> 4 cut to eight bits gives 0xf0.
    bytes[i] = left >= 8 ? 0xff : static_cast<std::uint8_t>(0xff00 >> left);
  }
  return mask;
}

}  // namespace

std::optional<ClientNet> ClientNet::Parse(std::string_view text) {
  const size_t slash = text.find('/');
  const auto network = dova::ParseNumericAddress(text.substr(0, slash), dova::Family::kIpv4First);
  if (!network) return std::nullopt;
  const size_t width = network->byte_count() * 8;
  size_t bits = width;
  if (slash != std::string_view::npos) {
    const std::string_view prefix = text.substr(slash + 1);
    if (!AllDigits(prefix)) return std::nullopt;
    bits = static_cast<size_t>(dova::ParseDecimal(prefix));
    if (bits > width) return std::nullopt;
  }
  return ClientNet(*network, PrefixMask(*network, bits));
}

bool ClientNet::Holds(std::string_view key_address) const {
  const auto address = dova::ParseNumericAddress(key_address, dova::Family::kIpv4First);
  return address && dova::Matches(*address, network_, mask_);
}

}  // namespace dovadb
