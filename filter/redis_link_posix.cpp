// The Redis connection's sockets on Linux. The name of the store's host
// is looked up by dova itself (host_lookup), not through the C library,
// whose name service a static program cannot rely on.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "host_lookup.h"
#include "owned_descriptor.h"
#include "redis_connection.h"

namespace dova {
namespace {

using Clock = std::chrono::steady_clock;

// A wait that ran out is said plainly; anything else as the system says it.
std::string ErrorText(int error) {
  if (error == EAGAIN || error == EWOULDBLOCK || error == ETIMEDOUT) return "timed out";
  return std::strerror(error);
}

// The socket address of a numeric address and port; false for any other
// text.
bool ToSocketAddress(const std::string& numeric, int port, sockaddr_storage* address,
                     socklen_t* size) {
  auto* v4 = reinterpret_cast<sockaddr_in*>(address);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(address);
  if (inet_pton(AF_INET, numeric.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(static_cast<std::uint16_t>(port));
    *size = sizeof *v4;
    return true;
  }
  if (inet_pton(AF_INET6, numeric.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(static_cast<std::uint16_t>(port));
    *size = sizeof *v6;
    return true;
  }
  return false;
}

// Connects to one numeric address within `wait`; 0 or the error.
int ConnectWithin(int fd, const sockaddr_storage& address, socklen_t size,
                  std::chrono::milliseconds wait) {
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), size) == 0) return 0;
  if (errno != EINPROGRESS) return errno;
  pollfd ready{fd, POLLOUT, 0};
  int polled;
  while ((polled = poll(&ready, 1, static_cast<int>(wait.count()))) < 0 && errno == EINTR) {
  }
  if (polled == 0) return ETIMEDOUT;
  if (polled < 0) return errno;
  int error = 0;
  socklen_t length = sizeof error;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
  return error;
}

// Sends and receives then wait at most `wait` each, with the socket
// blocking again; small commands go out at once.
bool BoundWaits(int fd, std::chrono::milliseconds wait) {
  const auto ms = wait.count();
  const timeval limit{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>(ms % 1000 * 1000)};
  const int no_delay = 1;
  const int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0 &&
         setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) == 0 &&
         setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) == 0 &&
         setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &no_delay, sizeof no_delay) == 0;
}

// A connected socket to `numeric`, or -1 with the reason.
int OpenSocket(const std::string& numeric, int port, std::chrono::milliseconds connect_wait,
               std::chrono::milliseconds reply_wait, std::string* error) {
  sockaddr_storage address{};
  socklen_t size = 0;
  if (!ToSocketAddress(numeric, port, &address, &size)) {
    *error = "not an address: " + numeric;
    return -1;
  }
  OwnedDescriptor fd(socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (fd.get() < 0) {
    *error = ErrorText(errno);
    return -1;
  }
  if (const int failed = ConnectWithin(fd.get(), address, size, connect_wait)) {
    *error = ErrorText(failed);
    return -1;
  }
  if (!BoundWaits(fd.get(), reply_wait)) {
    *error = ErrorText(errno);
    return -1;
  }
  return fd.release();
}

}  // namespace

std::unique_ptr<RedisLink::Connection> RedisLink::Connection::Open(
    const StoreAddress& address, std::chrono::milliseconds timeout, std::string* error) {
  // The lookup and the connect share the wait.
  const auto deadline = Clock::now() + timeout;
  for (const std::string& numeric : LookUpHost(address.host, deadline, error)) {
    // A run that was not scheduled for a while on a busy host may find its
    // time spent before it waited at all: it still takes a connection the
    // system has already made (a wait of 0), as the server answered in time.
    const auto left = std::max(
        std::chrono::milliseconds(0),
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
    const int fd = OpenSocket(numeric, address.port, left, timeout, error);
    if (fd >= 0) return std::make_unique<Connection>(static_cast<std::uintptr_t>(fd));
    if (left.count() == 0) break;
  }
  return nullptr;
}

RedisLink::Connection::~Connection() { close(static_cast<int>(socket)); }

bool RedisLink::Connection::Send(std::string_view bytes, std::string* error) {
  const int fd = static_cast<int>(socket);
  while (!bytes.empty()) {
    // A server that closed the connection ends in an error, not a signal.
    const ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *error = ErrorText(errno);
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool RedisLink::Connection::Receive(std::string& buffer, std::string* error) {
  char piece[16384];
  while (true) {
    const ssize_t n = recv(static_cast<int>(socket), piece, sizeof piece, 0);
    if (n > 0) {
      buffer.append(piece, static_cast<size_t>(n));
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    *error = n == 0 ? "Server closed the connection" : ErrorText(errno);
    return false;
  }
}

}  // namespace dova
