#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "netlist.h"

namespace dovadb {

// A --client value: one address, or a network written as address, slash and
// prefix length ("192.0.2.0/24", "2001:db8::/32"). Key addresses are
// compared as numbers, so every written form of an address matches, and an
// IPv4 network holds IPv4-mapped IPv6 clients as dova's networks do.
class ClientNet {
 public:
  static std::optional<ClientNet> Parse(std::string_view text);

  bool Holds(std::string_view key_address) const;

 private:
  ClientNet(dova::NumericAddress network, dova::NumericAddress mask)
      : network_(network), mask_(mask) {}
  dova::NumericAddress network_;
  dova::NumericAddress mask_;
};

}  // namespace dovadb
