// Host names of the store looked up without the C library's name service:
// the hosts file, then the name servers of resolv.conf, within the wait a
// run allows. A name server of the test's own answers on a loopback port.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>

#include "dns_message.h"
#include "host_files.h"
#include "host_lookup.h"
#include "temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

TEST(HostFiles, HostsLinesGiveEveryAddressOfANameOrAlias) {
  const std::string hosts =
      "# the store\n"
      "127.0.0.1\tlocalhost\n"
      "10.0.5.20 store.example.net Store  # the primary\n"
      "  fd00::20  store.example.net\n"
      "10.0.5.21 other.example.net #store\n"
      "10.0.5.22\n";
  EXPECT_EQ(dova::AddressesInHosts(hosts, "STORE"), std::vector<std::string>{"10.0.5.20"});
  EXPECT_EQ(dova::AddressesInHosts(hosts, "store.example.net"),
            (std::vector<std::string>{"10.0.5.20", "fd00::20"}));
  EXPECT_TRUE(dova::AddressesInHosts(hosts, "store.example").empty());
  EXPECT_TRUE(dova::AddressesInHosts(hosts, "10.0.5.22").empty());
  // The later search line replaces the domain line, and the fourth name server is dropped: three
  // are kept, in file order.
  const dova::ResolverConf conf = dova::ReadResolverConf(
      "domain old.example\nnameserver 10.0.0.1\nsearch a.example b.example\n"
      "nameserver ::1 # local\nnameserver 10.0.0.3\nnameserver 10.0.0.4\n");
  EXPECT_EQ(conf.nameservers, (std::vector<std::string>{"10.0.0.1", "::1", "10.0.0.3"}));
  EXPECT_EQ(conf.search, (std::vector<std::string>{"a.example", "b.example"}));
}

// A name server on a loopback port that knows the names in `known`, says
// no such name for the others, or never answers at all.
class NameServer {
 public:
  NameServer(std::map<std::string, std::vector<std::string>> known, bool silent = false)
      : known_(std::move(known)), silent_(silent) {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // The port in the address is still zero, so the system picks a free one; getsockname then
    // tells which. The thread starts after that, when the socket it reads is bound.
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0)
      throw std::runtime_error("bind");
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  // Serve sees the flag after at most one 20 ms poll without a query. The socket is closed after
  // the join, as the thread may be using it until then.
  ~NameServer() {
    stop_ = true;
    thread_.join();
    close(fd_);
  }
  int port() const { return port_; }
  int queries() const { return queries_; }

 private:
  void Serve() {
    while (!stop_) {
      pollfd ready{fd_, POLLIN, 0};
      if (poll(&ready, 1, 20) <= 0) continue;
      char query[512];
      sockaddr_storage from{};
      socklen_t size = sizeof from;
      const ssize_t n =
          recvfrom(fd_, query, sizeof query, 0, reinterpret_cast<sockaddr*>(&from), &size);
      // A 12-byte header, an empty name's zero byte, and two bytes each for type and class make
      // 17, the shortest query with a question. A failed read, -1, is skipped here too.
      if (n < 17) continue;
      // Counted before the silent check, so that a test can tell how often a silent server was
      // asked.
      ++queries_;
      if (silent_) continue;
      const std::string reply = Reply(std::string(query, static_cast<size_t>(n)));
      sendto(fd_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), size);
    }
  }
  // The question is copied; the answers point back at its name.
  std::string Reply(const std::string& query) const {
    // The name follows the 12-byte header as labels, each behind its length byte, up to a zero
    // byte. For pool.corp.example the steps are 5, 5 and 8 bytes, so the zero byte is found at 30.
    std::string name;
    size_t at = 12;
    while (query[at] != 0) {
      const size_t length = static_cast<unsigned char>(query[at]);
      if (!name.empty()) name += '.';
      name += query.substr(at + 1, length);
      at += 1 + length;
    }
    // Runs from the name through its zero byte, type and class: 23 bytes when the zero byte is at
    // 30.
    const std::string question = query.substr(12, at + 5 - 12);
    const int type =
        static_cast<unsigned char>(query[at + 1]) << 8 | static_cast<unsigned char>(query[at + 2]);
    std::vector<std::string> data;
    auto found = known_.find(name);
    if (found != known_.end()) {
      for (const std::string& address : found->second) {
        unsigned char bytes[16];
        // inet_pton fails on text of the other family, so an A query (1) gets the 4-byte addresses
        // and an AAAA query (28) the 16-byte ones. A known name with none of the wanted kind gets
        // a successful reply without answers.
        if (type == 1 && inet_pton(AF_INET, address.c_str(), bytes) == 1)
          data.emplace_back(reinterpret_cast<char*>(bytes), 4);
        if (type == 28 && inet_pton(AF_INET6, address.c_str(), bytes) == 1)
          data.emplace_back(reinterpret_cast<char*>(bytes), 16);
      }
    }
    std::string reply = query.substr(0, 2);
    // The low four bits of the second byte are the result code: 3 for no such name, 0 for success.
    reply += found == known_.end() ? std::string("\x81\x83", 2) : std::string("\x81\x80", 2);
    // One question, the answer count, and no authority or additional records. The literals need
    // explicit lengths because they hold zero bytes, at which a plain conversion would stop.
    reply += std::string("\x00\x01\x00", 3) + static_cast<char>(data.size()) +
             std::string(4, '\0') + question;
    for (const std::string& rdata : data) {
      // c0 0c points to offset 12, the name in the question. Then come type, class 1, a lifetime
      // of 60 seconds and the data's length, 4 or 16.
      reply += std::string("\xc0\x0c\x00", 3) + static_cast<char>(type) +
               std::string("\x00\x01\x00\x00\x00\x3c\x00", 7) + static_cast<char>(rdata.size()) +
               rdata;
    }
    return reply;
  }

  std::map<std::string, std::vector<std::string>> known_;
  bool silent_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> queries_{0};
  std::thread thread_;
};

struct LookupCase {
  const char* name;
  std::string host;
  std::vector<std::string> addresses;  // empty: none, with `error`
  std::string error;
};

class HostLookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(HostLookup, FindsTheAddressesWithoutTheNameService) {
  const LookupCase& c = GetParam();
  const NameServer server(
      {{"store.example.net", {"192.0.2.7", "2001:db8::7"}}, {"pool.corp.example", {"192.0.2.8"}}});
  testing_support::TempDir dir;
  testing_support::WriteFile(dir.path() / "hosts", "127.0.0.1 localhost\n10.0.5.20 store\n");
  testing_support::WriteFile(dir.path() / "resolv.conf",
                             "search corp.example\nnameserver 127.0.0.1\n");
  // The port comes through the sources, as the resolv.conf written above names an address without
  // one.
  const dova::HostLookupSources sources{dir.File("hosts"), dir.File("resolv.conf"), server.port()};
  std::string error;
  const auto found =
      dova::LookUpHost(c.host, Clock::now() + std::chrono::seconds(5), &error, sources);
  EXPECT_EQ(found, c.addresses);
  EXPECT_EQ(error, c.error);
}

// pool is found by adding the search domain, giving pool.corp.example. A trailing dot has no label
// of its own in a query, so the server sees the same name with or without it. IPv4 addresses are
// expected ahead of IPv6 ones.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostLookup,
    ::testing::Values(
        LookupCase{"NumericV4", "192.0.2.1", {"192.0.2.1"}, ""},
        LookupCase{"NumericV6", "2001:db8::1", {"2001:db8::1"}, ""},
        LookupCase{"HostsFile", "Store", {"10.0.5.20"}, ""},
        LookupCase{"Dns", "store.example.net", {"192.0.2.7", "2001:db8::7"}, ""},
        LookupCase{"DnsFullyQualified", "store.example.net.", {"192.0.2.7", "2001:db8::7"}, ""},
        LookupCase{"SearchDomain", "pool", {"192.0.2.8"}, ""},
        LookupCase{"Unknown", "nowhere.example", {}, "unknown host name"}),
    [](const auto& info) { return std::string(info.param.name); });

// A name server that never answers, or none at all: the lookup gives up
// by its deadline with the reason, and a run goes on to fail as for a
// store it cannot reach.
TEST(HostLookupTimes, NoAnswerEndsAtTheDeadline) {
  const NameServer silent({}, true);
  testing_support::TempDir dir;
  testing_support::WriteFile(dir.path() / "resolv.conf", "nameserver 127.0.0.1\n");
  // No hosts file is written in this test, so the name has to go to the name server.
  const dova::HostLookupSources sources{dir.File("none"), dir.File("resolv.conf"), silent.port()};
  std::string error;
  const auto deadline = Clock::now() + std::chrono::milliseconds(300);
  EXPECT_TRUE(dova::LookUpHost("store.example.net", deadline, &error, sources).empty());
  // Giving up early would also return nothing, so the wait is checked from below.
  EXPECT_GE(Clock::now(), deadline);
  EXPECT_EQ(error, "timed out looking up the host name");
  EXPECT_EQ(silent.queries(), 2);  // A and AAAA, once

  // Nothing listens on the port: refused at once, not waited for.
  const dova::HostLookupSources nobody{dir.File("none"), dir.File("resolv.conf"), 1};
  error.clear();
  // The message differs from the one for a timeout, which shows that the lookup ended without
  // using up its minute.
  EXPECT_TRUE(
      dova::LookUpHost("store.example.net", Clock::now() + std::chrono::seconds(60), &error, nobody)
          .empty());
  EXPECT_EQ(error, "no name server answered for the host name");
}

// Replies are read as untrusted bytes: a cut or inflated one is no answer.
TEST(DnsMessage, RepliesAreCheckedAgainstTheirOwnLengths) {
  const auto query = dova::FormatDnsQuery(0x1234, "a.example", dova::DnsType::kA);
  ASSERT_TRUE(query);
  std::string reply = *query;
  reply[2] = '\x81';
  reply[3] = '\x80';
  reply[7] = 1;  // one answer
  // One A record: name pointer, type, class, lifetime 60, length 4 and the address c0 00 02 09,
  // which is 192.0.2.9.
  reply += std::string("\xc0\x0c\x00\x01\x00\x01\x00\x00\x00\x3c\x00\x04\xc0\x00\x02\x09", 16);
  const auto answer = dova::ParseDnsReply(reply, 0x1234, dova::DnsType::kA);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->addresses, std::vector<std::string>{"192.0.2.9"});
  EXPECT_FALSE(dova::ParseDnsReply(reply, 0x4321, dova::DnsType::kA));  // another query's
  EXPECT_FALSE(dova::ParseDnsReply(reply.substr(0, reply.size() - 1), 0x1234, dova::DnsType::kA));
  std::string inflated = reply;
  // The four address bytes end the reply, so the fifth byte from the end is the low half of the
  // length: 64 claimed, four present.
  inflated[reply.size() - 5] = '\x40';  // a data length past the end
  EXPECT_FALSE(dova::ParseDnsReply(inflated, 0x1234, dova::DnsType::kA));
  // An empty label would read as the end of the name, and DNS allows a label at most 63 bytes, one
  // fewer than the next line tries.
  EXPECT_FALSE(dova::FormatDnsQuery(1, "a..example", dova::DnsType::kA));
  EXPECT_FALSE(dova::FormatDnsQuery(1, std::string(64, 'a') + ".example", dova::DnsType::kA));
}

}  // namespace
