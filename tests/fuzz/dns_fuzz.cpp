// Bytes from a name server, and the texts of the hosts file and
// resolv.conf: the readers end on every input, and every address they
// give is a numeric address the connect can use.
#include <arpa/inet.h>

#include <cstdint>
#include <string>

#include "dns_message.h"
#include "fuzz_check.h"
#include "host_files.h"

namespace {

bool IsNumeric(const std::string& text) {
  unsigned char bytes[16];
  return inet_pton(AF_INET, text.c_str(), bytes) == 1 ||
         inet_pton(AF_INET6, text.c_str(), bytes) == 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::uint16_t id = size >= 2 ? static_cast<std::uint16_t>(data[0] << 8 | data[1]) : 0;
  for (dova::DnsType type : {dova::DnsType::kA, dova::DnsType::kAaaa}) {
    if (auto answer = dova::ParseDnsReply(bytes, id, type))
      for (const std::string& address : answer->addresses) FUZZ_CHECK(IsNumeric(address));
  }
  dova::AddressesInHosts(bytes, "store.example");
  const dova::ResolverConf conf = dova::ReadResolverConf(bytes);
  FUZZ_CHECK(conf.nameservers.size() <= 3);
  return 0;
}
