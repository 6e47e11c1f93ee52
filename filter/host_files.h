#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dova {

// The addresses the hosts file text `hosts` gives `name` (letter case
// ignored, aliases included), in the file's order.
std::vector<std::string> AddressesInHosts(std::string_view hosts, std::string_view name);

// What resolv.conf says about looking names up: its name servers (the
// first three, as the C library takes them) and the domains to try a name
// without a dot in.
struct ResolverConf {
  std::vector<std::string> nameservers;
  std::vector<std::string> search;
};
ResolverConf ReadResolverConf(std::string_view text);

}  // namespace dova
