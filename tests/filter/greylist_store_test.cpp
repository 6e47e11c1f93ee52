// The greylist store's files as dova leaves them.
#include <gtest/gtest.h>

#include <filesystem>

#include "dova_harness.h"

namespace {

using namespace greylist_testing;

// The key is address, sender and recipient joined by commas, with capitals made small. The closing
// zero byte belongs to both the stored key and the stored value, so other programs' records must
// carry it to be found.
TEST(GreylistStore, StoresKeyAndValueWithTheirZeroBytes) {
  DataRoot root;
  auto r = root.Check("192.0.2.1", "Sender@Example.org", {"Rcpt@Example.org"});
  EXPECT_EQ(r.exit_code, 2) << r.err;
  auto contents = root.Contents(root.Greylist());
  ASSERT_EQ(contents.size(), 1u);
  const auto& [key, value] = *contents.begin();
  EXPECT_EQ(key, Z("192.0.2.1,sender@example.org,rcpt@example.org"));
  // Must stop the test here, because back() on an empty string is undefined.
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

// Exit code 0 shows that the planted lower-case record was found; a single record afterwards shows
// that no second one was added under the capital spelling.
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

// Record "a" has its fields in another order, an unknown field, a 0x prefix and leading zeros, and
// still parses. Record "b" lacks acnt, which makes it an error.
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
  // ReadGrey accepts just the exact form dova writes, so getting the planted time back shows that
  // the value survived both parsing and rewriting.
  EXPECT_EQ(a->rtime, old);
  EXPECT_EQ(a->mcnt, 1);
  auto bad = root.Check("192.0.2.1", "s", {"b"});
  EXPECT_EQ(bad.exit_code, 1);
  EXPECT_EQ(bad.err, "bad record format: rec='rtime=1,mtime=1,mcnt=0'" QELMO_EOL);
  // A failed parse must leave the stored bytes as they were.
  EXPECT_EQ(root.Contents(root.Greylist()).at(Z("192.0.2.1,s,b")), Z("rtime=1,mtime=1,mcnt=0"));
}

// A check creates the greylist file alone; the lame database appears, empty, with the first
// cleanup.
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

// The settings file itself stays where it was, but its root now names a directory that does not
// exist. Standard error is compared whole, so cleanup must report the greylist file and nothing
// about the lame one.
TEST(GreylistStore, UnopenableDatabaseIsReported) {
  if (RedisUnderTest()) GTEST_SKIP() << "the gdbm files only";
  DataRoot root;
  std::filesystem::path missing = std::filesystem::path(root.Root()) / "nowhere";
  testing_support::WriteFile(root.Cfg(), "root=" + missing.string() + "\n");
  auto r = root.Check("192.0.2.1", "s", {"r"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err,
            "unable to open DB file: file='" + (missing / "dova.dbm").string() + "'" QELMO_EOL);
  auto c = root.Cleanup();
  EXPECT_EQ(c.exit_code, 1);
  EXPECT_EQ(c.err,
            "unable to open DB file: file='" + (missing / "dova.dbm").string() + "'" QELMO_EOL);
}

}  // namespace
