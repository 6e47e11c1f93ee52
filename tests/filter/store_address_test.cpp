// The store setting: which texts name a store, and how a message shows a
// setting without ever showing a password.
#include <gtest/gtest.h>

#include "settings.h"
#include "store_address.h"

namespace {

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
  ASSERT_TRUE(address) << c.text;
  EXPECT_EQ(address->host, c.host);
  EXPECT_EQ(address->port, c.port);
  EXPECT_EQ(address->db, c.db);
  EXPECT_EQ(dova::StoreName(*address), c.name);
}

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

TEST(StoreAddress, MessagesNeverShowWhatCouldBeAPassword) {
  EXPECT_EQ(dova::ShownStoreText("redis://user:s3cret@h:1/0"), "redis://...@h:1/0");
  EXPECT_EQ(dova::ShownStoreText("s3cret@h"), "...@h");
  EXPECT_EQ(dova::ShownStoreText("redis://a@b@h"), "redis://...@h");
  EXPECT_EQ(dova::ShownStoreText("redis://h:1/0"), "redis://h:1/0");
}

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
