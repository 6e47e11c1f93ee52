// Keys and record texts of the two databases, the record parser, and the
// files as dova leaves them.
#include <gtest/gtest.h>

#include <filesystem>

#include "database.h"
#include "greylist_db_harness.h"
#include "records.h"

namespace {

using dova::GreylistRecord;
using dova::LameRecord;
using namespace greylist_testing;

TEST(TripletKey, JoinsWithCommasAndLowersAsciiCapitalsOnly) {
  EXPECT_EQ(dova::TripletKey("10.0.0.1", "Bob@Example.ORG", "ALICE@x.y"),
            "10.0.0.1,bob@example.org,alice@x.y");
  EXPECT_EQ(dova::TripletKey("a", "\xC3\x84Z", ""), "a,\xC3\x84z,");
  EXPECT_EQ(dova::KeyAddressOf("2001:db8::1,s,r"), "2001:db8::1");
}

TEST(RecordText, WritesLowerHexLow32BitsAndSignedCounts) {
  EXPECT_EQ(dova::FormatGreylistRecord({0x65ABCDEF, 0x1F, 0, 1}),
            "rtime=65abcdef,mtime=1f,mcnt=0,acnt=1");
  EXPECT_EQ(dova::FormatGreylistRecord({0x1'2345'6789, 0, -3, 2147483647}),
            "rtime=23456789,mtime=0,mcnt=-3,acnt=2147483647");
  EXPECT_EQ(dova::FormatLameRecord({0xA, 0xB, 7}), "rtime=a,mtime=b,cnt=7");
}

struct ParseCase {
  const char* text;
  bool ok;
  GreylistRecord expected;
};

class GreylistParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(GreylistParse, ReadsOrRefuses) {
  const ParseCase& c = GetParam();
  testing::internal::CaptureStderr();
  auto record = dova::ParseGreylistRecord(c.text);
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_EQ(record.has_value(), c.ok) << c.text;
  if (c.ok) {
    EXPECT_EQ(record->rtime, c.expected.rtime);
    EXPECT_EQ(record->mtime, c.expected.mtime);
    EXPECT_EQ(record->mcnt, c.expected.mcnt);
    EXPECT_EQ(record->acnt, c.expected.acnt);
    EXPECT_EQ(err, "");
  } else {
    EXPECT_EQ(err, std::string("bad record format: rec='") + c.text + "'\n");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, GreylistParse,
    ::testing::Values(
        ParseCase{"rtime=10,mtime=20,mcnt=3,acnt=4", true, {0x10, 0x20, 3, 4}},
        ParseCase{"acnt=4,mcnt=3,mtime=20,rtime=10", true, {0x10, 0x20, 3, 4}},
        ParseCase{"x=1,rtime=10,note=a\\,b,mtime=20,mcnt=3,acnt=4,y", true, {0x10, 0x20, 3, 4}},
        ParseCase{"rtime=0010,mtime=0x20,mcnt=03,acnt= 4", true, {0x10, 0x20, 3, 4}},
        ParseCase{"rtime= 0XfF,mtime=ffffffff,mcnt=-1,acnt=+2", true, {0xff, 0xffffffff, -1, 2}},
        ParseCase{"rtime=10zz,mtime=20 junk,mcnt=3x,acnt=4", true, {0x10, 0x20, 3, 4}},
        // A name without '=' is passed over; the search goes on.
        ParseCase{"mcntx,rtime,rtime=1,mtime=2,mcnt=3,acnt=4", true, {1, 2, 3, 4}},
        ParseCase{"rtime=10,mtime=20,mcnt=3", false, {}},
        ParseCase{"rtime=zz,mtime=20,mcnt=3,acnt=4", false, {}},
        ParseCase{"rtime=10,mtime=20,mcnt=x3,acnt=4", false, {}},
        ParseCase{"rtime=10,mtime=,mcnt=3,acnt=4", false, {}},
        ParseCase{"", false, {}}),
    [](const auto& info) { return "Text" + std::to_string(info.index); });

TEST(GreylistParse, RefusesFieldTextOf1024CharactersOrMore) {
  std::string long_tail(1022, '0');
  std::string fits = "rtime=1" + long_tail + ",mtime=2,mcnt=3,acnt=4";  // 1023 characters
  auto record = dova::ParseGreylistRecord(fits);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->rtime, 0);  // the low 32 bits of 1 followed by zeros
  testing::internal::CaptureStderr();
  EXPECT_FALSE(dova::ParseGreylistRecord("rtime=1" + long_tail + "0,mtime=2,mcnt=3,acnt=4"));
  EXPECT_NE(testing::internal::GetCapturedStderr(), "");
}

TEST(LameParse, ReadsItsThreeFields) {
  auto record = dova::ParseLameRecord("cnt=9,mtime=0x2,rtime=1");
  ASSERT_TRUE(record);
  EXPECT_EQ(record->rtime, 1);
  EXPECT_EQ(record->mtime, 2);
  EXPECT_EQ(record->cnt, 9);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(dova::ParseLameRecord("rtime=1,mtime=2"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "bad record format: rec='rtime=1,mtime=2'\n");
}

TEST(GreylistStore, StoresKeyAndValueWithTheirZeroBytes) {
  DataRoot root;
  auto r = root.Check("192.0.2.1", "Sender@Example.org", {"Rcpt@Example.org"});
  EXPECT_EQ(r.exit_code, 2) << r.err;
  auto contents = root.Contents(root.Greylist());
  ASSERT_EQ(contents.size(), 1u);
  const auto& [key, value] = *contents.begin();
  EXPECT_EQ(key, Z("192.0.2.1,sender@example.org,rcpt@example.org"));
  ASSERT_FALSE(value.empty());
  EXPECT_EQ(value.back(), '\0');
  auto fields = ReadGrey(contents, "192.0.2.1,sender@example.org,rcpt@example.org");
  ASSERT_TRUE(fields);
  EXPECT_EQ(fields->rtime, fields->mtime);
  EXPECT_EQ(fields->mcnt, 0);
  EXPECT_EQ(fields->acnt, 1);
  // The same key without its zero byte is another key.
  std::map<std::string, std::string> only{{key.substr(0, key.size() - 1), value}};
  EXPECT_FALSE(ReadGrey(only, "192.0.2.1,sender@example.org,rcpt@example.org"));
}

TEST(GreylistStore, CapitalsMapToTheSameTriplet) {
  DataRoot root;
  std::int64_t old = Now() - 100000;
  root.Plant(root.Greylist(), Z("192.0.2.1,s@x.org,r@x.org"), Z(GreyText(old, old, 0, 1)));
  auto r = root.Check("192.0.2.1", "S@X.ORG", {"R@x.Org"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  auto contents = root.Contents(root.Greylist());
  ASSERT_EQ(contents.size(), 1u);
  EXPECT_EQ(ReadGrey(contents, "192.0.2.1,s@x.org,r@x.org")->mcnt, 1);
}

TEST(GreylistStore, PlantedFormsOfTheSameTimeParse) {
  DataRoot root;
  std::int64_t old = Now() - 100000;
  char hex[16];
  std::snprintf(hex, sizeof hex, "%x", unsigned(old));
  root.Plant(root.Greylist(), Z("192.0.2.1,s,a"),
             Z(std::string("acnt=1,extra=1,mcnt=0,rtime=0x") + hex + ",mtime=00" + hex));
  root.Plant(root.Greylist(), Z("192.0.2.1,s,b"), Z("rtime=1,mtime=1,mcnt=0"));
  auto pass = root.Check("192.0.2.1", "s", {"a"});
  EXPECT_EQ(pass.exit_code, 0) << pass.err;
  auto contents = root.Contents(root.Greylist());
  auto a = ReadGrey(contents, "192.0.2.1,s,a");  // rewritten in the standard form
  ASSERT_TRUE(a);
  EXPECT_EQ(a->rtime, old);
  EXPECT_EQ(a->mcnt, 1);
  auto bad = root.Check("192.0.2.1", "s", {"b"});
  EXPECT_EQ(bad.exit_code, 1);
  EXPECT_EQ(bad.err, "bad record format: rec='rtime=1,mtime=1,mcnt=0'" QELMO_EOL);
  EXPECT_EQ(root.Contents(root.Greylist()).at(Z("192.0.2.1,s,b")), Z("rtime=1,mtime=1,mcnt=0"));
}

TEST(GreylistStore, FilesAreCreatedOnFirstUse) {
  if (RedisUnderTest()) GTEST_SKIP() << "the gdbm files only";
  DataRoot root;
  EXPECT_FALSE(std::filesystem::exists(root.Greylist()));
  EXPECT_EQ(root.Check("192.0.2.1", "s", {"r"}).exit_code, 2);
  EXPECT_TRUE(std::filesystem::exists(root.Greylist()));
  EXPECT_FALSE(std::filesystem::exists(root.Lame()));
  auto r = root.Cleanup();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(std::filesystem::exists(root.Lame()));
  EXPECT_TRUE(root.Contents(root.Lame()).empty());
}

TEST(GreylistStore, UnopenableDatabaseIsReported) {
  if (RedisUnderTest()) GTEST_SKIP() << "the gdbm files only";
  DataRoot root;
  std::filesystem::path missing = std::filesystem::path(root.Root()) / "nowhere";
  testing_support::WriteFile(root.Cfg(), "root=" + missing.string() + "\n");
  auto r = root.Check("192.0.2.1", "s", {"r"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "unable to open DB file: file='" + (missing / "dova.dbm").string() + "'" QELMO_EOL);
  auto c = root.Cleanup();
  EXPECT_EQ(c.exit_code, 1);
  EXPECT_EQ(c.err, "unable to open DB file: file='" + (missing / "dova.dbm").string() + "'" QELMO_EOL);
}

}  // namespace
