// dova started without some of its standard streams, as a mail server
// running without a console may start it: what is meant for a stream never
// lands in a database, and the run decides as usual.
#include <gtest/gtest.h>

#include <gdbm.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dova_harness.h"
#include "temp_dir.h"

namespace {

using namespace greylist_testing;

bool OpensWhole(const std::string& path) {
  GDBM_FILE dbf = gdbm_open(path.c_str(), 0, GDBM_READER | GDBM_NOLOCK, 0, nullptr);
  if (dbf == nullptr) return false;
  const bool whole = gdbm_needs_recovery(dbf) == 0;
  gdbm_close(dbf);
  return whole;
}

// Names of the files under `root` holding `text` anywhere.
std::vector<std::string> FilesHolding(const std::string& root, const std::string& text) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    if (testing_support::ReadFile(entry.path()).find(text) != std::string::npos)
      found.push_back(entry.path().filename().string());
  }
  return found;
}

class MissingStreams : public ::testing::TestWithParam<std::vector<int>> {};

TEST_P(MissingStreams, NothingLandsInTheDatabaseAndTheRunDecides) {
  DataRoot root;
  const std::int64_t old = Now() - 100000;
  // dova cannot read this record, so it writes "bad record format" while it
  // holds the database open.
  root.PlantAll(root.Greylist(), {{Z("192.0.2.9,s@x,bad"), Z("garbage")},
                                  {Z("192.0.2.9,s@x,old"), Z(GreyText(old, old, 1, 1))}});
  testing_support::ProcessOptions missing;
  missing.missing_streams = GetParam();

  auto failed = root.Check("192.0.2.9", "s@x", {"old", "bad"}, {}, missing);
  EXPECT_EQ(failed.exit_code, 1);
  // A new triplet is greylisted; the rejection text goes to standard output.
  auto rejected = root.Check("192.0.2.9", "s@x", {"new"}, {}, missing);
  EXPECT_EQ(rejected.exit_code, 2);

  if (!RedisUnderTest()) {
    EXPECT_TRUE(OpensWhole(root.Greylist()));
  }
  EXPECT_EQ(FilesHolding(root.Root(), "bad record format"), std::vector<std::string>{});
  EXPECT_EQ(FilesHolding(root.Root(), "try again later"), std::vector<std::string>{});
  const auto contents = root.Contents(root.Greylist());
  EXPECT_EQ(contents.size(), 3u);
  EXPECT_EQ(contents.at(Z("192.0.2.9,s@x,bad")), Z("garbage"));
  EXPECT_EQ(ReadGrey(contents, "192.0.2.9,s@x,old")->mcnt, 2);
  EXPECT_EQ(ReadGrey(contents, "192.0.2.9,s@x,new")->acnt, 1);

  // With its streams back, the next run finds everything as it was left.
  auto next = root.Check("192.0.2.9", "s@x", {"old"});
  EXPECT_EQ(next.exit_code, 0);
  EXPECT_EQ(next.err, "");
}

INSTANTIATE_TEST_SUITE_P(AnyMix, MissingStreams,
                         ::testing::Values(std::vector<int>{0}, std::vector<int>{1},
                                           std::vector<int>{2}, std::vector<int>{0, 1},
                                           std::vector<int>{0, 2}, std::vector<int>{1, 2},
                                           std::vector<int>{0, 1, 2}));

}  // namespace
