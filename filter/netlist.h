#pragma once

#include <sys/types.h>
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <sys/socket.h>
#endif

namespace dova {

// A numeric IPv4 or IPv6 address; only the family and address bytes count.
struct NumericAddress {
  sockaddr_storage storage{};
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

}  // namespace dova
