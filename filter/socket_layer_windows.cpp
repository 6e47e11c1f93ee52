#include <winsock2.h>

#include "socket_layer.h"

namespace dova {
namespace {

// Winsock stays up for the whole process; the system tidies it at exit.
bool StartWinsock() {
  WSADATA data;
  return WSAStartup(MAKEWORD(2, 0), &data) == 0;
}

}  // namespace

bool StartSocketLayer() {
  static const bool started = StartWinsock();
  return started;
}

}  // namespace dova
