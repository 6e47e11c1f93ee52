// A database that a killed run left half written is mended by the next
// run, which then works on it as usual.
#include <gtest/gtest.h>

#include <gdbm.h>

#include <algorithm>
#include <filesystem>

#include "dova_harness.h"

namespace {

using namespace greylist_testing;

bool NeedsRecovery(const std::string& path) {
  GDBM_FILE dbf = gdbm_open(path.c_str(), 0, GDBM_READER | GDBM_NOLOCK, 0, nullptr);
  if (dbf == nullptr) return true;
  const bool damaged = gdbm_needs_recovery(dbf) != 0;
  gdbm_close(dbf);
  return damaged;
}

TEST(GreylistRecovery, CheckRunMendsADamagedFileAndUsesIt) {
  DataRoot root;
  const std::int64_t old = Now() - 100000;
  root.Plant(root.Greylist(), Z("192.0.2.71,s@x,r"), Z(GreyText(old, old, 1, 1)));
  root.Plant(root.Greylist(), Z("192.0.2.71,s@x,other"), Z(GreyText(old, old, 4, 1)));
  // A file longer than its header says is what a run killed while the
  // file grew leaves behind.
  std::filesystem::resize_file(root.Greylist(), std::filesystem::file_size(root.Greylist()) + 4096);
  ASSERT_TRUE(NeedsRecovery(root.Greylist()));

  auto r = root.Check("192.0.2.71", "s@x", {"r"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err.rfind("recovered damaged DB file: file='" + root.Greylist() + "'", 0), 0u)
      << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_FALSE(NeedsRecovery(root.Greylist()));
  const auto contents = root.Contents(root.Greylist());
  EXPECT_EQ(ReadGrey(contents, "192.0.2.71,s@x,r")->mcnt, 2);
  EXPECT_EQ(ReadGrey(contents, "192.0.2.71,s@x,other")->mcnt, 4);
  for (const auto& entry : std::filesystem::directory_iterator(root.Root())) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name.rfind("dova.dbm.", 0) != 0 || name == "dova.dbm.lock") << name;
  }
  // And the next run finds the file whole.
  auto next = root.Check("192.0.2.71", "s@x", {"r"});
  EXPECT_EQ(next.exit_code, 0);
  EXPECT_EQ(next.err, "");
}

}  // namespace
