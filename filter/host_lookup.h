#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace dova {

// Where host names are looked up: the files a Linux system keeps for it,
// and the port its name servers answer on.
struct HostLookupSources {
  std::string hosts = "/etc/hosts";
  std::string resolv_conf = "/etc/resolv.conf";
  int dns_port = 53;
};

// The numeric addresses of `host`, found without the C library's name
// service, which a statically linked program can only use through the
// shared modules of the very C library it was built with: a numeric
// address is itself; a name is looked for in the hosts file, then asked
// of the name servers in resolv.conf (A and AAAA records over UDP), all by
// `deadline`. Empty, with the reason in `*error`, when the name is unknown
// or no answer came in time.
std::vector<std::string> LookUpHost(const std::string& host,
                                    std::chrono::steady_clock::time_point deadline,
                                    std::string* error, const HostLookupSources& sources = {});

}  // namespace dova
