#include <winsock2.h>

#include <cstdio>

#include "socket_layer.h"

namespace dova {
namespace {

// Winsock stays up for the whole process; the system tidies it at exit.
bool StartWinsock() {
  WSADATA data;
  const int error = WSAStartup(MAKEWORD(2, 0), &data);
  if (error == 0) return true;
  std::fprintf(stderr, "unable to start the socket layer (error %d)\n", error);
  return false;
}

}  // namespace

bool StartSocketLayer() {
  static const bool started = StartWinsock();
  return started;
}

}  // namespace dova
