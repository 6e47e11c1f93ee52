// Greylists written by other builds of gdbm: 32-bit offsets (the format
// of 32-bit Windows builds), i386's alignment, the other byte order, and
// gdbm's numsync header. The files in gdbm-formats/ were made by real
// builds of gdbm 1.23 (scripts/make-gdbm-fixtures.sh) and hold the same
// records as native.dbm, made by this machine's gdbm.
#include <gtest/gtest.h>

#include <gdbm.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "dova_harness.h"
#include "gdbm_layout.h"
#include "records.h"

namespace {

using namespace greylist_testing;
using Contents = std::map<std::string, std::string>;
namespace fs = std::filesystem;

std::string Fixture(const std::string& name) {
  return testing_support::NativePath(DOVA_FORMATS_DIR) + kSeparator + name;
}

std::uint32_t MagicOf(const std::string& path) {
  const std::string bytes = testing_support::ReadFile(path);
  std::uint32_t magic = 0;
  std::memcpy(&magic, bytes.data(), sizeof magic);
  return magic;
}

struct OtherFormat {
  const char* name;
  const char* file;
  const char* format;  // as the line names it
  bool numsync;
};

class OtherGdbmFormat : public ::testing::TestWithParam<OtherFormat> {};

// The first run converts the file into this machine's format, says so in
// one line, and goes on with every record; nothing is kept aside, since
// nothing was wrong with the file.
TEST_P(OtherGdbmFormat, IsConvertedWithEveryRecord) {
  const OtherFormat& c = GetParam();
  DataRoot root;
  fs::copy_file(Fixture("native.dbm"), root.Path("expected.dbm"));
  const Contents expected = root.Contents(root.Path("expected.dbm"));
  fs::remove(root.Path("expected.dbm"));
  ASSERT_GT(expected.size(), 500u);
  fs::copy_file(Fixture(c.file), root.Greylist());

  auto r = root.Check("192.0.2.1", "sender1@example.org", {"rcpt1@example.net", "new@x"});
  EXPECT_EQ(r.exit_code, 2) << r.err;
  EXPECT_EQ(r.err, "converted DB file written in another gdbm format: file='" + root.Greylist() +
                       "' format='" + c.format + "' keys=" + std::to_string(expected.size()) +
                       QELMO_EOL)
      << r.err;
  EXPECT_TRUE(OpensWhole(root.Greylist()));
  EXPECT_EQ(MagicOf(root.Greylist()),
            c.numsync ? dova::gdbm_layout::kNumsyncMagic : dova::gdbm_layout::kMagic);
  Contents after = root.Contents(root.Greylist());
  const std::string seen = Z("192.0.2.1,sender1@example.org,rcpt1@example.net");
  ASSERT_EQ(after.count(seen), 1u);
  // Seen long ago: the triplet passes now.
  EXPECT_EQ(ReadGrey(after, "192.0.2.1,sender1@example.org,rcpt1@example.net")->mcnt, 1);
  after[seen] = expected.at(seen);
  EXPECT_EQ(after.erase(Z("192.0.2.1,sender1@example.org,new@x")), 1u);
  EXPECT_TRUE(after == expected);

  auto next = root.Check("192.0.2.1", "sender1@example.org", {"new@x"});
  EXPECT_EQ(next.exit_code, 2);
  EXPECT_EQ(next.err, "");
  EXPECT_EQ(root.Cleanup().err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Files, OtherGdbmFormat,
    ::testing::Values(OtherFormat{"Offsets32", "i386.dbm", "32-bit offsets, little-endian", false},
                      OtherFormat{"Offsets32Numsync", "i386-numsync.dbm",
                                  "32-bit offsets, little-endian", true},
                      OtherFormat{"I386LargeFiles", "i386-lfs.dbm",
                                  "64-bit offsets aligned to 4 bytes, little-endian", false},
                      OtherFormat{"BigEndian", "s390x.dbm", "64-bit offsets, big-endian", false}),
    [](const auto& info) { return std::string(info.param.name); });

// A cleanup, which walks the whole file through gdbm, converts it too.
TEST(OtherGdbmFormatCleanup, ConvertsAndPrunes) {
  DataRoot root;
  fs::copy_file(Fixture("i386.dbm"), root.Greylist());
  auto r = root.Cleanup();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err.rfind("converted DB file written in another gdbm format: file='" +
                            root.Greylist() + "' format='32-bit offsets, little-endian' keys=",
                        0),
            0u)
      << "[" << r.err << "]";
  EXPECT_TRUE(OpensWhole(root.Greylist()));
  // The records are years old: a cleanup removes them all.
  EXPECT_EQ(root.Contents(root.Greylist()).size(), 0u);
  EXPECT_GT(root.Contents(root.Lame()).size(), 0u);
}

// A file with gdbm's numsync header keeps it when dova writes it anew.
TEST(NumsyncHeader, IsKeptByCompaction) {
  DataRoot root;
  {
    GDBM_FILE dbf = gdbm_open(root.Greylist().c_str(), 0, GDBM_NEWDB | GDBM_NOLOCK | GDBM_NUMSYNC,
                              0664, nullptr);
    ASSERT_NE(dbf, nullptr);
    gdbm_close(dbf);
  }
  Contents kept;
  const std::int64_t now = Now(), old = Now() - 40 * 86400;
  for (int i = 0; i < 300; ++i) {
    const std::string key = Z("192.0.2.5,s@x,r" + std::to_string(i));
    const std::string value = Z(i % 3 ? GreyText(now, now, 1, 1) : GreyText(old, old, 0, 1));
    root.Plant(root.Greylist(), key, value);
    if (i % 3) kept[key] = value;
  }
  ASSERT_EQ(MagicOf(root.Greylist()), dova::gdbm_layout::kNumsyncMagic);
  auto r = root.Cleanup();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(MagicOf(root.Greylist()), dova::gdbm_layout::kNumsyncMagic);
  EXPECT_TRUE(OpensWhole(root.Greylist()));
  EXPECT_EQ(root.Contents(root.Greylist()), kept);
  EXPECT_EQ(root.Check("192.0.2.5", "s@x", {"later"}).err, "");
  EXPECT_EQ(root.Contents(root.Greylist()).size(), kept.size() + 1);
}

}  // namespace
