// The store setting: which texts name a store, and how a message shows a
// setting without ever showing a password.
#include <gtest/gtest.h>

#include "settings.h"
#include "store_address.h"

namespace {

// A text that must parse, the parts it must give, and the full form that StoreName builds from
// those parts.
struct AddressCase {
  const char* text;
  const char* host;
  int port;
  int db;
  const char* name;  // as messages show it
};

class StoreAddressText : public ::testing::TestWithParam<AddressCase> {};

TEST_P(StoreAddressText, Parses) {
  const AddressCase& c = GetParam();
  auto address = dova::ParseStoreAddress(c.text);
  // An assertion, since the lines below dereference the result, which is empty for a refused text.
  ASSERT_TRUE(address) << c.text;
  EXPECT_EQ(address->host, c.host);
  EXPECT_EQ(address->port, c.port);
  EXPECT_EQ(address->db, c.db);
  EXPECT_EQ(dova::StoreName(*address), c.name);
}

// A missing port becomes 6379 and a missing database 0, and the shown name spells both out.
// Brackets around an IPv6 address are taken off for the host and put back in the name, where they
// keep its colons apart from the port. The tests are named by index because the texts hold
// characters that test names can't.
INSTANTIATE_TEST_SUITE_P(
    Texts, StoreAddressText,
    ::testing::Values(AddressCase{"redis://10.0.0.5:6380/2", "10.0.0.5", 6380, 2,
                                  "redis://10.0.0.5:6380/2"},
                      AddressCase{"redis://grey.example.org", "grey.example.org", 6379, 0,
                                  "redis://grey.example.org:6379/0"},
                      AddressCase{"redis://h/7", "h", 6379, 7, "redis://h:6379/7"},
                      AddressCase{"redis://[2001:db8::1]:7000/1", "2001:db8::1", 7000, 1,
                                  "redis://[2001:db8::1]:7000/1"},
                      AddressCase{"redis://h:65535/2147483647", "h", 65535, 2147483647,
                                  "redis://h:65535/2147483647"}),
    [](const auto& info) { return "Text" + std::to_string(info.index); });

TEST(StoreAddress, RefusesWhatIsNotOfTheForm) {
  for (const char* text :
       {"", "redis://", "REDIS://h", "rediss://h", "redis://h:0", "redis://h:65536",
        "redis://h:", "redis://h:12x", "redis://h/", "redis://h/-1", "redis://h/2147483648",
        "redis://h/1/2", "redis://:pw@h:1/0", "redis://[2001:db8::1", "redis://[]:1",
        "redis://[h]:1", "redis://h h:1"})
    EXPECT_FALSE(dova::ParseStoreAddress(text)) << text;
}

// Each sentinel carries its own port, so the two without one get 26379 while the first keeps
// 26380. The name shows those defaults, so it can differ from the text that was parsed.
TEST(SentinelAddress, NamesTheSentinelsThePrimaryAndTheDatabase) {
  auto address = dova::ParseSentinelAddress("redis-sentinel://s1:26380,[2001:db8::1],s3/grey/3");
  ASSERT_TRUE(address);
  ASSERT_EQ(address->sentinels.size(), 3u);
  EXPECT_EQ(address->sentinels[0].host, "s1");
  EXPECT_EQ(address->sentinels[0].port, 26380);
  EXPECT_EQ(address->sentinels[1].host, "2001:db8::1");
  EXPECT_EQ(address->sentinels[1].port, 26379);
  EXPECT_EQ(address->primary, "grey");
  EXPECT_EQ(address->db, 3);
  EXPECT_EQ(dova::SentinelName(*address),
            "redis-sentinel://s1:26380,[2001:db8::1]:26379,s3:26379/grey/3");
  // Only the database may be left out; the primary's name may not, as the refused texts below
  // show.
  auto plain = dova::ParseSentinelAddress("redis-sentinel://s/grey");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->db, 0);
  // The two schemes don't overlap: each parser refuses the other's form, so a setting can be tried
  // with both without being taken for the wrong kind.
  EXPECT_FALSE(dova::ParseStoreAddress("redis-sentinel://s/grey"));
  // An empty entry on either side of a comma spoils the whole list, rather than being skipped. An
  // at sign is refused both before the hosts and in the primary's name.
  for (const char* text :
       {"redis-sentinel://", "redis-sentinel://s", "redis-sentinel://s/", "redis-sentinel://s,/g",
        "redis-sentinel://,s/g", "redis-sentinel://s:0/g", "redis-sentinel://s/g/x",
        "redis-sentinel://s/g/1/2", "redis-sentinel://:pw@s/g", "redis-sentinel://s/g@x",
        "redis://s/g"})
    EXPECT_FALSE(dova::ParseSentinelAddress(text)) << text;
}

TEST(StoreAddress, MessagesNeverShowWhatCouldBeAPassword) {
  EXPECT_EQ(dova::ShownStoreText("redis://user:s3cret@h:1/0"), "redis://...@h:1/0");
  EXPECT_EQ(dova::ShownStoreText("s3cret@h"), "...@h");
  EXPECT_EQ(dova::ShownStoreText("redis://a@b@h"), "redis://...@h");
  EXPECT_EQ(dova::ShownStoreText("redis://h:1/0"), "redis://h:1/0");
}

// The store is kept as text, with only its outer blanks removed. Blanks inside the password belong
// to it, and a misspelt or upper-case key returns false and changes nothing.
TEST(StoreSettings, AreReadLikeEveryOtherSetting) {
  dova::Settings settings;
  EXPECT_TRUE(dova::ApplySettingsLine(settings, "  store = redis://10.0.0.5:6380/2  "));
  EXPECT_TRUE(dova::ApplySettingsLine(settings, "storepass=pa ss word\t"));
  EXPECT_FALSE(dova::ApplySettingsLine(settings, "store_pass=other"));
  EXPECT_FALSE(dova::ApplySettingsLine(settings, "STORE=redis://x"));
  EXPECT_EQ(settings.store, "redis://10.0.0.5:6380/2");
  EXPECT_EQ(settings.storepass, "pa ss word");
  EXPECT_TRUE(dova::Settings().store.empty());  // without the line: the files
}

}  // namespace
