// Many check runs of dova at once for one new triplet while cleanup runs
// delete records and compact the file: every run waits its turn, none
// fails, and not one update is lost.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <latch>
#include <map>
#include <thread>
#include <vector>

#include "dova_harness.h"

namespace {

using namespace greylist_testing;

TEST(GreylistConcurrency, ChecksOverlappingCompactingCleanupsAllCount) {
  constexpr int kChecks = 60;
  constexpr int kRejected = 2;  // rejerr
  DataRoot root;
  const std::int64_t now = Now();
  root.Plant(root.Greylist(), Z("198.51.100.7,kept,r"), Z(GreyText(now, now, 1, 1)));

  // Each cleanup finds expired records to delete, so each one compacts.
  auto plant_expired = [&](int round) {
    const std::int64_t old = now - 4000000;
    std::map<std::string, std::string> records;
    for (int i = 0; i < 10; ++i)
      records[Z("198.51.100.9,old" + std::to_string(round) + "," + std::to_string(i))] =
          Z(GreyText(old, old, 1, 1));
    root.PlantAll(root.Greylist(), records);
  };
  plant_expired(0);

  // The first cleanup starts together with the checks.
  std::latch start(kChecks + 1);
  std::atomic<bool> checking{true};
  std::vector<int> cleanup_codes;
  std::thread cleaner([&] {
    start.arrive_and_wait();
    int round = 0;
    do {
      auto r = root.Cleanup();
      cleanup_codes.push_back(r.exit_code);
      EXPECT_EQ(r.err, "") << "cleanup " << round;
      plant_expired(++round);
    } while (checking);
  });

  std::vector<testing_support::ProcessResult> results(kChecks);
  std::vector<std::thread> checks;
  for (int i = 0; i < kChecks; ++i) {
    checks.emplace_back([&, i] {
      start.arrive_and_wait();
      results[i] = root.Check("192.0.2.77", "Sender@Example.org", {"same@example.net"});
    });
  }
  for (auto& t : checks) t.join();
  checking = false;
  cleaner.join();

  for (int i = 0; i < kChecks; ++i) {
    EXPECT_EQ(results[i].exit_code, kRejected) << "check " << i << ": " << results[i].err;
    EXPECT_EQ(results[i].err, "") << "check " << i;
  }
  RecordProperty("cleanups", static_cast<int>(cleanup_codes.size()));
  ASSERT_FALSE(cleanup_codes.empty());
  for (int code : cleanup_codes) EXPECT_EQ(code, 0);

  const auto contents = root.Contents(root.Greylist());
  const auto record = ReadGrey(contents, "192.0.2.77,sender@example.org,same@example.net");
  ASSERT_TRUE(record);
  EXPECT_EQ(record->acnt, kChecks);
  EXPECT_EQ(record->mcnt, 0);
  EXPECT_TRUE(ReadGrey(contents, "198.51.100.7,kept,r"));
  // Only the records planted after the last cleanup can still be there.
  EXPECT_LE(contents.size(), 2u + 10u);
  // No compaction copy is left beside the database.
  for (const auto& entry : std::filesystem::directory_iterator(root.Root())) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name.rfind("dova.dbm.", 0) != 0 || name == "dova.dbm.lock") << name;
  }
}

}  // namespace
