// Numeric addresses, the address-with-port form, network entries, the
// exempt test and key addresses.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#endif

#include "netlist.h"
#include "settings.h"

namespace {

using dova::Family;

// An address of nullopt means that the text must be refused. The port stays 0 where the text has
// none or none that can be read.
struct PortCase {
  const char* text;
  std::optional<std::string> address;
  int port = 0;
};

class AddressWithPort : public ::testing::TestWithParam<PortCase> {};

TEST_P(AddressWithPort, Parses) {
  const auto parsed = dova::ParseAddressWithPort(GetParam().text);
  ASSERT_EQ(parsed.has_value(), GetParam().address.has_value()) << GetParam().text;
  if (!parsed) return;
  EXPECT_EQ(parsed->address, *GetParam().address);
  EXPECT_EQ(parsed->port, GetParam().port);
}

// The port ends at the first character that cannot belong to it: |25:26 gives 25 and :x gives 0.
// After a closing bracket, text before the bar is skipped, so ]x|7:8 gives 7. Without brackets
// fe80::1:25 is refused, as it could itself be a whole IPv6 address; a bar settles where the port
// begins.
INSTANTIATE_TEST_SUITE_P(
    Texts, AddressWithPort,
    ::testing::Values(
        PortCase{"192.0.2.1", "192.0.2.1"}, PortCase{"192.0.2.1:25", "192.0.2.1", 25},
        PortCase{"192.0.2.1|2525", "192.0.2.1", 2525}, PortCase{"192.0.2.1|25:26", "192.0.2.1", 25},
        PortCase{"[192.0.2.1]", "192.0.2.1"}, PortCase{"[192.0.2.1]:25", "192.0.2.1", 25},
        PortCase{"[192.0.2.1]x|7:8", "192.0.2.1", 7}, PortCase{"[192.0.2.1]:x", "192.0.2.1", 0},
        PortCase{"[2001:db8::1]:25", "2001:db8::1", 25},
        PortCase{"[::ffff:192.0.2.1]:25", "::ffff:192.0.2.1", 25},
        PortCase{"2001:db8::1|25", "2001:db8::1", 25}, PortCase{"fe80::1:25", std::nullopt},
        PortCase{"[192.0.2.1:25", std::nullopt}, PortCase{"[]:25", std::nullopt},
        PortCase{"", std::nullopt}, PortCase{"mail.example.org:25", std::nullopt},
        PortCase{"localhost", std::nullopt}, PortCase{"[localhost]:25", std::nullopt},
        PortCase{"192.0.2.300", std::nullopt}, PortCase{" 192.0.2.1", std::nullopt},
        // The text is kept as written, not normalised.
        PortCase{"[2001:DB8:0::1]|-3", "2001:DB8:0::1", -3}));

TEST(AddressWithPort, OverlongTextIsInvalid) {
  EXPECT_FALSE(dova::ParseAddressWithPort("192.0.2.1" + std::string(300, 'x')));
  EXPECT_FALSE(dova::ParseAddressWithPort("[" + std::string(300, '1') + "]:25"));
}

// A text that does not parse is reported and replaced by a default address, so that the test can
// go on instead of reading a missing value.
dova::NumericAddress Address(const char* text, Family family = Family::kIpv4First) {
  auto parsed = dova::ParseNumericAddress(text, family);
  EXPECT_TRUE(parsed) << text;
  return parsed.value_or(dova::NumericAddress{});
}

TEST(NumericAddress, FamilyChoices) {
  EXPECT_EQ(Address("192.0.2.1").family(), AF_INET);
  EXPECT_EQ(Address("::1").family(), AF_INET6);
  EXPECT_FALSE(dova::ParseNumericAddress("::1", Family::kIpv4Only));
  EXPECT_FALSE(dova::ParseNumericAddress("192.0.2.1", Family::kIpv6Only));
  EXPECT_EQ(Address("::ffff:192.0.2.1", Family::kIpv6Only).family(), AF_INET6);
  EXPECT_FALSE(dova::ParseNumericAddress("example.org", Family::kIpv4First));
  // The length of 11 takes in the zero byte and the x. A parser that handed the text on as a C
  // string would stop after nine characters and accept it.
  EXPECT_FALSE(dova::ParseNumericAddress(std::string_view("192.0.2.1\0x", 11), Family::kIpv4First));
  EXPECT_EQ(Address("192.0.2.1").byte_count(), 4u);
  EXPECT_EQ(Address("::1").byte_count(), 16u);
}

// What the resolver alone answers, the reference for plain and odd texts.
std::optional<sockaddr_storage> Resolved(const std::string& text, Family family) {
  addrinfo hints{};
  // Keeps getaddrinfo from looking names up: example.org fails with or without a network.
  hints.ai_flags = AI_NUMERICHOST;
  hints.ai_family = family == Family::kIpv4Only   ? AF_INET
                    : family == Family::kIpv6Only ? AF_INET6
                                                  : AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (getaddrinfo(text.c_str(), nullptr, &hints, &list) != 0) return std::nullopt;
  const addrinfo* found = nullptr;
  // With IPv4 first, the list is searched for AF_INET and, if that finds nothing, for AF_INET6; a
  // strict choice stops after its own pass.
  for (int want : {family == Family::kIpv6Only ? AF_INET6 : AF_INET, AF_INET6}) {
    for (const addrinfo* a = list; a && !found; a = a->ai_next)
      if (a->ai_family == want) found = a;
    if (found || family != Family::kIpv4First) break;
  }
  std::optional<sockaddr_storage> address;
  if (found) {
    address.emplace();
    // Bytes behind the copied address must be zero, because the test below compares the full
    // storage with memcmp. The parser has to leave its unused bytes zero as well.
    std::memset(&*address, 0, sizeof *address);
    std::memcpy(&*address, found->ai_addr, found->ai_addrlen);
  }
  // The chosen entry lies inside the list, so the list is freed after the copy.
  freeaddrinfo(list);
  return address;
}

TEST(NumericAddress, ReadsEveryTextAsTheResolverDoes) {
  const char* texts[] = {
      "192.0.2.1", "0.0.0.0", "255.255.255.255", "256.1.1.1", "01.2.3.4", "1.2.3", "127.1",
      "0x7f.0.0.1", "1.2.3.4.", " 1.2.3.4", "1.2.3.4 ", "::1", "::", "2001:db8::42",
      "::ffff:192.0.2.1", "::192.0.2.1", "2001:db8::1::2", "fe80::1%1", "2001:DB8::A", "",
      "1.2.3.-4", "example.org", "[::1]", "1:2:3:4:5:6:7:8", "1:2:3:4:5:6:7:8:9"};
  for (const char* text : texts) {
    for (Family family : {Family::kIpv4First, Family::kIpv4Only, Family::kIpv6Only}) {
      const auto want = Resolved(text, family);
      const auto got = dova::ParseNumericAddress(text, family);
      ASSERT_EQ(got.has_value(), want.has_value()) << text << " " << int(family);
      if (want) {
        EXPECT_EQ(std::memcmp(&got->storage, &*want, sizeof *want), 0)
            << text << " " << int(family);
      }
    }
  }
}

struct MatchCase {
  const char* address;
  const char* network;
  const char* mask;
  bool matches;
};

class Match : public ::testing::TestWithParam<MatchCase> {};

TEST_P(Match, ComparesUnderTheMask) {
  const auto& c = GetParam();
  const auto network = Address(c.network);
  const auto mask = Address(c.mask, dova::FamilyOf(network));
  EXPECT_EQ(dova::Matches(Address(c.address), network, mask), c.matches)
      << c.address << " in " << c.network << "/" << c.mask;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Match,
    ::testing::Values(MatchCase{"192.0.2.7", "192.0.2.0", "255.255.255.0", true},
                      MatchCase{"192.0.3.7", "192.0.2.0", "255.255.255.0", false},
                      MatchCase{"192.0.2.7", "192.0.2.99", "255.255.255.0", true},
                      MatchCase{"10.9.8.7", "0.0.0.0", "0.0.0.0", true},
                      MatchCase{"::ffff:10.9.8.7", "0.0.0.0", "0.0.0.0", true},
                      MatchCase{"2001:db8::1", "0.0.0.0", "0.0.0.0", false},
                      MatchCase{"::ffff:192.0.2.7", "192.0.2.0", "255.255.255.0", true},
                      MatchCase{"::192.0.2.7", "192.0.2.0", "255.255.255.0", true},
                      MatchCase{"::1", "0.0.0.1", "255.255.255.255", true},
                      MatchCase{"::", "0.0.0.0", "255.255.255.255", true},
                      MatchCase{"::1:ffff:192.0.2.7", "192.0.2.0", "255.255.255.0", false},
                      MatchCase{"::ff00:192.0.2.7", "192.0.2.0", "255.255.255.0", false},
                      MatchCase{"192.0.2.7", "::ffff:192.0.2.0",
                                "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ff00", true},
                      MatchCase{"192.0.2.7", "::ffff:192.0.2.0", "::ffff:ff00", true},
                      MatchCase{"192.0.3.7", "::ffff:192.0.2.0", "::ffff:ffff:ff00", false},
                      MatchCase{"192.0.2.7", "::192.0.2.0", "::ffff:ff00", true},
                      MatchCase{"192.0.2.7", "2001:db8::c000:200", "::ffff:ff00", false},
                      MatchCase{"2001:db8:1::5", "2001:db8::", "ffff:ffff::", true},
                      MatchCase{"2001:db9::5", "2001:db8::", "ffff:ffff::", false}));

TEST(NetworkEntries, ExemptEntries) {
  dova::Settings settings;
  for (const char* bad :
       {"", "192.0.2.0", "192.0.2.0,", ",192.0.2.0,", "192.0.2.0,ffff::", "2001:db8::,255.255.0.0",
        "gateway.example.org,255.0.0.0", "192.0.2.0,255.255.255.0.0"})
    EXPECT_FALSE(dova::AddExemptNet(settings, bad)) << bad;
  EXPECT_TRUE(settings.xnet.empty());
  // Runs of commas are skipped, and a field after the mask is ignored.
  EXPECT_TRUE(dova::AddExemptNet(settings, ",,192.0.2.0,,255.255.255.0,anything"));
  EXPECT_TRUE(dova::AddExemptNet(settings, "2001:db8::,ffff:ffff::"));
  ASSERT_EQ(settings.xnet.size(), 2u);
  // New entries go to the front: the IPv6 one, added last, comes first.
  EXPECT_EQ(settings.xnet.front().network.family(), AF_INET6);
  EXPECT_EQ(settings.xnet.back().mask.family(), AF_INET);
}

TEST(NetworkEntries, GroupingEntriesNeedThreeFields) {
  dova::Settings settings;
  // The fields are the network, the mask for matching and the mask for the key. A key mask of the
  // other family is refused, as are fewer than three non-empty fields.
  for (const char* bad : {"192.0.2.0,255.255.255.0", "192.0.2.0,255.255.255.0,ffff::",
                          "2001:db8::,ffff::,255.0.0.0", "192.0.2.0,,255.255.255.0"})
    EXPECT_FALSE(dova::AddGroupingNet(settings, bad)) << bad;
  EXPECT_TRUE(settings.mnet.empty());
  EXPECT_TRUE(dova::AddGroupingNet(settings, "192.0.2.0,255.255.255.0,255.255.255.240,x"));
  EXPECT_EQ(settings.mnet.size(), 1u);
}

TEST(ExemptTest, AnyEntryMatching) {
  dova::Settings settings;
  EXPECT_FALSE(dova::IsExempt(settings.xnet, "192.0.2.1"));
  dova::AddExemptNet(settings, "192.0.2.0,255.255.255.0");
  dova::AddExemptNet(settings, "::ffff:198.51.100.0,::ffff:ffff:ff00");
  EXPECT_TRUE(dova::IsExempt(settings.xnet, "192.0.2.1"));
  EXPECT_TRUE(dova::IsExempt(settings.xnet, "198.51.100.1"));
  EXPECT_TRUE(dova::IsExempt(settings.xnet, "::ffff:192.0.2.1"));
  EXPECT_FALSE(dova::IsExempt(settings.xnet, "203.0.113.1"));
  EXPECT_FALSE(dova::IsExempt(settings.xnet, "not an address"));
}

struct KeyCase {
  const char* remote;
  const char* key;
};

// The order of the entries matters: the second covers the upper half of the first, and the fourth
// a part of the third, each with a different key mask.
class Key : public ::testing::TestWithParam<KeyCase> {
 protected:
  Key() {
    for (const char* entry :
         {"198.51.100.0,255.255.255.0,255.255.255.240",
          "198.51.100.128,255.255.255.128,255.255.255.0",
          "2001:db8::,ffff:ffff::,ffff:ffff:ffff:ffff::",
          "2001:db8:ffff::,ffff:ffff:ffff::,ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff",
          "::ffff:203.0.113.0,::ffff:ffff:ff00,::ffff:ffff:ff00"})
      EXPECT_TRUE(dova::AddGroupingNet(settings_, entry)) << entry;
  }
  dova::Settings settings_;
};

TEST_P(Key, ComesFromTheMostRecentMatchingGroup) {
  EXPECT_EQ(dova::KeyAddress(settings_.mnet, GetParam().remote), GetParam().key)
      << GetParam().remote;
}

// The key is the remote under the group's key mask: 77 and 79 with 240 give 64, and 80 gives 80.
// For 200 the second entry gives 0, where the first would give 192. A remote without a group keeps
// its text, leading zero included, while a masked IPv6 one is written anew:
// 2001:DB8:FFFF:0:0:0:0:1 becomes 2001:db8:ffff::1 although its mask keeps every bit.
INSTANTIATE_TEST_SUITE_P(
    Remotes, Key,
    ::testing::Values(KeyCase{"198.51.100.77", "198.51.100.64"},
                      KeyCase{"198.51.100.79", "198.51.100.64"},
                      KeyCase{"198.51.100.80", "198.51.100.80"},
                      // Matched by both entries: the one added last decides.
                      KeyCase{"198.51.100.200", "198.51.100.0"}, KeyCase{"192.0.2.1", "192.0.2.1"},
                      KeyCase{"010.1.2.3", "010.1.2.3"},
                      KeyCase{"not an address", "not an address"},
                      KeyCase{"2001:db8:1:2:3:4:5:6", "2001:db8:1:2::"},
                      KeyCase{"2001:DB8:FFFF:0:0:0:0:1", "2001:db8:ffff::1"},
                      // An IPv4 client in a group with an IPv6 key mask keeps its text.
                      KeyCase{"203.0.113.9", "203.0.113.9"},
                      KeyCase{"::ffff:203.0.113.9", "::ffff:203.0.113.0"}));

}  // namespace
