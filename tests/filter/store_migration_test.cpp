// dova-migrate: the records of a data root's gdbm files into the shared
// store and back, byte for byte, and the decisions made on them after.
#include <gtest/gtest.h>

#include "dova_harness.h"
#include "records.h"
#include "redis_store.h"

namespace {

using namespace greylist_testing;

// The program as it is run: the settings file names the data root and the
// store.
testing_support::ProcessResult Migrate(const std::string& cfg, const std::string& direction) {
  return testing_support::RunProcess(
      {testing_support::NativePath(DOVA_MIGRATE_PATH), "--cfg", cfg, direction});
}

class StoreMigration : public ::testing::Test {
 protected:
  void SetUp() override {
    auto server = FixtureRedis();
    if (!server) GTEST_SKIP() << "needs the Redis fixture";
    store_ = FreshDatabase(*server);
  }
  // A settings file in `root`'s folder naming its files and the store.
  std::string Cfg(const DataRoot& root) const {
    const std::string cfg = root.Root() + "/migrate.conf";
    testing_support::WriteFile(cfg,
                               "root=" + root.Root() + "\nstore=" + dova::StoreName(store_) + "\n");
    return testing_support::NativePath(cfg);
  }
  dova::StoreAddress store_;
};

TEST_F(StoreMigration, FilesToStoreAndBackLeaveEveryRecordAsItWas) {
  DataRoot first(DataRoot::Backing::kFiles);
  const std::int64_t old = Now() - 100000;
  std::map<std::string, std::string> grey, lame;
  for (int i = 0; i < 1500; ++i)  // more than one batch
    grey[Z("192.0.2." + std::to_string(i % 200) + ",s" + std::to_string(i) + "@x,r@y")] =
        Z(GreyText(old, old + i, i % 3, 1 + i % 5));
  grey[Z("192.0.2.1,,r@y")] = Z("acnt=1,mtime=1,mcnt=0,rtime=0x1,extra=a\\,b");
  lame[Z("192.0.2.1")] = Z("rtime=1,mtime=2,cnt=3");
  lame[Z("2001:db8::7")] = Z("rtime=5,mtime=6,cnt=70");
  first.PlantAll(first.Greylist(), grey);
  first.PlantAll(first.Lame(), lame);

  auto to_store = Migrate(Cfg(first), "to-store");
  EXPECT_EQ(to_store.exit_code, 0) << to_store.err;
  EXPECT_EQ(to_store.err, "");
  EXPECT_EQ(to_store.out, "to-store: 1501 greylist records, 2 lame records" QELMO_EOL);
  RedisClient redis(store_);
  EXPECT_EQ(redis.Strings(), grey);
  EXPECT_EQ(redis.LameRecords(), lame);
  EXPECT_EQ(first.Contents(first.Greylist()), grey);  // the files stay

  DataRoot second(DataRoot::Backing::kFiles);
  auto to_files = Migrate(Cfg(second), "to-files");
  EXPECT_EQ(to_files.exit_code, 0) << to_files.err;
  EXPECT_EQ(to_files.out, "to-files: 1501 greylist records, 2 lame records" QELMO_EOL);
  EXPECT_EQ(second.Contents(second.Greylist()), grey);
  EXPECT_EQ(second.Contents(second.Lame()), lame);
}

// A triplet that had ripened in the files passes at once from the store.
TEST_F(StoreMigration, DecisionsGoOnFromTheMigratedRecords) {
  DataRoot files(DataRoot::Backing::kFiles);
  const std::int64_t old = Now() - 100000;
  files.Plant(files.Greylist(), Z("192.0.2.5,s@x,ripe@y"), Z(GreyText(old, old, 4, 1)));
  ASSERT_EQ(Migrate(Cfg(files), "to-store").exit_code, 0);
  testing_support::WriteFile(files.Cfg(),
                             "root=" + files.Root() + "\nstore=" + dova::StoreName(store_) + "\n");
  auto r = files.Check("192.0.2.5", "s@x", {"ripe@y"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  RedisClient redis(store_);
  auto record = dova::ParseGreylistRecord(redis.Strings().at(Z("192.0.2.5,s@x,ripe@y")));
  ASSERT_TRUE(record);
  EXPECT_EQ(record->mcnt, 5);
}

TEST_F(StoreMigration, NeedsAStoreAndADirection) {
  DataRoot files(DataRoot::Backing::kFiles);
  auto no_store = Migrate(files.Cfg(), "to-store");
  EXPECT_EQ(no_store.exit_code, 1);
  EXPECT_EQ(no_store.err, "no store setting: the settings must name the shared store" QELMO_EOL);
  auto no_direction = Migrate(Cfg(files), "sideways");
  EXPECT_EQ(no_direction.exit_code, 1);
  EXPECT_NE(no_direction.err.find("to-store|to-files"), std::string::npos);
}

}  // namespace
