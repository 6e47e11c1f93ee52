#include "host_lookup.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "dns_message.h"
#include "host_files.h"
#include "owned_descriptor.h"
#include "plain_file.h"

namespace dova {
namespace {

using Clock = std::chrono::steady_clock;

bool IsNumeric(const std::string& host) {
  unsigned char bytes[sizeof(in6_addr)];
  return inet_pton(AF_INET, host.c_str(), bytes) == 1 ||
         inet_pton(AF_INET6, host.c_str(), bytes) == 1;
}

// The whole of a small file; empty when it cannot be read.
std::string ReadSmallFile(const std::string& path) {
  constexpr size_t kLimit = 1 << 20;
  PlainFile file = PlainFile::OpenForReading(path);
  std::string text;
  if (!file) return text;
  char piece[4096];
  long n;
  while (text.size() < kLimit && (n = ReadSome(file.fd(), piece, sizeof piece)) > 0)
    text.append(piece, static_cast<size_t>(n));
  return text;
}

// Query ids a spoofed reply cannot guess; the clock where the system has
// no random bytes to give.
std::uint32_t QueryIds() {
  std::uint32_t ids = 0;
  if (getrandom(&ids, sizeof ids, GRND_NONBLOCK) != sizeof ids)
    ids = static_cast<std::uint32_t>(Clock::now().time_since_epoch().count() ^ getpid());
  return ids;
}

// A socket that talks to the name server `server` only.
int ConnectedSocket(const std::string& server, int port) {
  sockaddr_storage address{};
  socklen_t size = 0;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
  if (inet_pton(AF_INET, server.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(static_cast<std::uint16_t>(port));
    size = sizeof *v4;
  } else if (inet_pton(AF_INET6, server.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(static_cast<std::uint16_t>(port));
    size = sizeof *v6;
  } else {
    return -1;
  }
  const int fd = socket(address.ss_family, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), size) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// What asking about one name came to.
enum class Asked { kFound, kNoSuchName, kNoAnswer };

// Asks `server` for the A and AAAA records of `name` and waits for both
// replies until `until`.
Asked AskServer(const std::string& server, int port, const std::string& name,
                Clock::time_point until, std::vector<std::string>* addresses) {
  OwnedDescriptor s(ConnectedSocket(server, port));
  if (s.get() < 0) return Asked::kNoAnswer;
  const std::uint32_t ids = QueryIds();
  struct Query {
    DnsType type;
    std::uint16_t id;
    bool answered;
  } queries[] = {{DnsType::kA, static_cast<std::uint16_t>(ids), false},
                 {DnsType::kAaaa, static_cast<std::uint16_t>(ids >> 16), false}};
  for (const Query& q : queries) {
    const std::optional<std::string> query = FormatDnsQuery(q.id, name, q.type);
    if (!query || send(s.get(), query->data(), query->size(), 0) < 0) return Asked::kNoAnswer;
  }
  bool no_such_name = false;
  int waiting = 2;
  while (waiting > 0) {
    // Rounded up, so that a wait that ends without an answer ends at or
    // after `until`, never a fraction of a millisecond before it.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
    if (left.count() <= 0) break;
    pollfd ready{s.get(), POLLIN, 0};
    if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
    char reply[1500];
    const ssize_t n = recv(s.get(), reply, sizeof reply, 0);
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      break;  // refused: nothing listens there
    }
    for (Query& q : queries) {
      if (q.answered) continue;
      auto answer = ParseDnsReply(std::string_view(reply, static_cast<size_t>(n)), q.id, q.type);
      if (!answer) continue;
      q.answered = true;
      --waiting;
      if (answer->outcome == DnsAnswer::Outcome::kNoSuchName) no_such_name = true;
      addresses->insert(addresses->end(), answer->addresses.begin(), answer->addresses.end());
    }
  }
  if (!addresses->empty()) return Asked::kFound;
  return no_such_name ? Asked::kNoSuchName : Asked::kNoAnswer;
}

// The names to ask for, as the C library tries them: one with a dot as it
// is first, one without after the search domains.
std::vector<std::string> Candidates(const std::string& host, const ResolverConf& conf) {
  std::vector<std::string> names;
  const bool dotted = host.find('.') != std::string::npos;
  if (dotted) names.push_back(host);
  if (host.back() != '.')
    for (const std::string& domain : conf.search) names.push_back(host + "." + domain);
  if (!dotted) names.push_back(host);
  return names;
}

}  // namespace

std::vector<std::string> LookUpHost(const std::string& host, Clock::time_point deadline,
                                    std::string* error, const HostLookupSources& sources) {
  if (host.empty()) {
    *error = "no host name";
    return {};
  }
  if (IsNumeric(host)) return {host};
  std::vector<std::string> addresses = AddressesInHosts(ReadSmallFile(sources.hosts), host);
  if (!addresses.empty()) return addresses;
  ResolverConf conf = ReadResolverConf(ReadSmallFile(sources.resolv_conf));
  // Without a name server line the C library asks the local host.
  if (conf.nameservers.empty()) conf.nameservers.push_back("127.0.0.1");
  bool unanswered = false;
  for (const std::string& name : Candidates(host, conf)) {
    bool known_not = false;
    for (size_t i = 0; i < conf.nameservers.size() && !known_not; ++i) {
      // Each server left gets an even share of the time left.
      const auto share = (deadline - Clock::now()) / static_cast<int>(conf.nameservers.size() - i);
      switch (AskServer(conf.nameservers[i], sources.dns_port, name, Clock::now() + share,
                        &addresses)) {
        case Asked::kFound: return addresses;
        case Asked::kNoSuchName: known_not = true; break;
        case Asked::kNoAnswer: unanswered = true; break;
      }
    }
    if (Clock::now() >= deadline) break;
  }
  if (Clock::now() >= deadline) *error = "timed out looking up the host name";
  else if (unanswered) *error = "no name server answered for the host name";
  else *error = "unknown host name";
  return {};
}

}  // namespace dova
