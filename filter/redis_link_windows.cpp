// The Redis connection's sockets on Windows: Winsock, and the system's
// own lookup of the store's host name.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <string>

#include "redis_connection.h"
#include "socket_layer.h"

namespace dova {
namespace {

// Turns a Winsock or lookup error code into one line of text. The result is never empty, which
// matters because RedisLink counts itself failed only while its error text is non-empty.
std::string SocketError(int code) {
  if (code == WSAETIMEDOUT) return "timed out";
  char text[256] = "";
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                 static_cast<DWORD>(code), 0, text, sizeof text, nullptr);
  std::string reason(text);
  // System messages usually end in a full stop and a line break, which would split the one-line
  // report: "Refused.\r\n" becomes "Refused".
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' ||
                             reason.back() == ' ' || reason.back() == '.'))
    reason.pop_back();
  if (reason.empty()) reason = "socket error " + std::to_string(code);
  return reason;
}

// Owns an address list from getaddrinfo.
struct AddressList {
  // Stays null when the lookup fails, so nothing is freed then.
  addrinfo* first = nullptr;
  ~AddressList() {
    if (first != nullptr) freeaddrinfo(first);
  }
};

bool SetBlocking(SOCKET s, bool blocking) {
  u_long non_blocking = blocking ? 0 : 1;
  return ioctlsocket(s, FIONBIO, &non_blocking) == 0;
}

// Connects `s` within the timeout: a connect that has not finished by then
// is given up. Returns 0 or the socket error.
int ConnectWithin(SOCKET s, const addrinfo& address, std::chrono::milliseconds timeout) {
  // A blocking connect would wait as long as the system likes; a non-blocking one returns at once
  // and leaves the waiting to select.
  if (!SetBlocking(s, false)) return WSAGetLastError();
  if (connect(s, address.ai_addr, static_cast<int>(address.ai_addrlen)) != 0) {
    const int started = WSAGetLastError();
    if (started != WSAEWOULDBLOCK) return started;
    fd_set writable, failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(s, &writable);
    // Winsock reports a failed connect in the third set, not as writable. Without it a refused
    // connect would look like a timeout.
    FD_SET(s, &failed);
    const auto ms = timeout.count();
    // Whole seconds and the rest in microseconds: 2500 ms gives 2 and 500000.
    timeval limit{static_cast<long>(ms / 1000), static_cast<long>(ms % 1000 * 1000)};
    const int ready = select(0, nullptr, &writable, &failed, &limit);
    if (ready == 0) return WSAETIMEDOUT;
    if (ready < 0) return WSAGetLastError();
    // select only tells that the connect ended; the socket's own error tells how.
    int error = 0;
    int size = sizeof error;
    if (getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) != 0)
      return WSAGetLastError();
    if (error != 0) return error;
    if (!FD_ISSET(s, &writable)) return WSAECONNREFUSED;
  }
  // Blocking again, since the send and receive timeouts set afterwards govern blocking calls.
  return SetBlocking(s, true) ? 0 : WSAGetLastError();
}

// Every later send and receive waits at most the timeout.
bool BoundWaits(SOCKET s, std::chrono::milliseconds timeout) {
  // Winsock takes these timeouts as a DWORD of milliseconds, not as the timeval used on Linux.
  const DWORD ms = static_cast<DWORD>(timeout.count());
  const BOOL no_delay = TRUE;
  return setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms) ==
             0 &&
         setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms) ==
             0 &&
         setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&no_delay),
                    sizeof no_delay) == 0;
}

}  // namespace

std::unique_ptr<RedisLink::Connection> RedisLink::Connection::Open(
    const StoreAddress& address, std::chrono::milliseconds timeout, std::string* error) {
  // Winsock must be started before any other socket call, the name lookup included.
  if (!StartSocketLayer()) {
    *error = "the socket layer did not start";
    return nullptr;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  AddressList addresses;
  const std::string port = std::to_string(address.port);
  if (const int failed =
          getaddrinfo(address.host.c_str(), port.c_str(), &hints, &addresses.first)) {
    *error = SocketError(failed);
    return nullptr;
  }
  // The reason given if the list holds no address to try; otherwise the last attempt's error
  // replaces it.
  int last_error = WSAEHOSTUNREACH;
  for (const addrinfo* a = addresses.first; a != nullptr; a = a->ai_next) {
    SOCKET s = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
    if (s == INVALID_SOCKET) {
      last_error = WSAGetLastError();
      continue;
    }
    // Owns the socket from here on, so a failed attempt closes it before the next address is
    // tried. The error is saved in `last_error` first, as closing may change what WSAGetLastError
    // returns.
    auto connection = std::make_unique<Connection>(static_cast<std::uintptr_t>(s));
    last_error = ConnectWithin(s, *a, timeout);
    if (last_error == 0 && !BoundWaits(s, timeout)) last_error = WSAGetLastError();
    if (last_error == 0) return connection;
  }
  *error = SocketError(last_error);
  return nullptr;
}

RedisLink::Connection::~Connection() { closesocket(static_cast<SOCKET>(socket)); }

bool RedisLink::Connection::Send(std::string_view bytes, std::string* error) {
  while (!bytes.empty()) {
    // send may take only part of the bytes; the loop goes on with what is left.
    const int n =
        send(static_cast<SOCKET>(socket), bytes.data(), static_cast<int>(bytes.size()), 0);
    if (n <= 0) {
      *error = SocketError(WSAGetLastError());
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool RedisLink::Connection::Receive(std::string& buffer, std::string* error) {
  char piece[16384];
  // One successful recv is enough, even if it brings only part of a reply: the bytes are appended,
  // so earlier ones stay in place. Zero means the server closed its side in order and sets no
  // error code, hence the fixed text.
  const int n = recv(static_cast<SOCKET>(socket), piece, sizeof piece, 0);
  if (n > 0) {
    buffer.append(piece, static_cast<size_t>(n));
    return true;
  }
  *error = n == 0 ? "Server closed the connection" : SocketError(WSAGetLastError());
  return false;
}

}  // namespace dova
