// dova-migrate: the records of a data root's gdbm files into the shared
// store and back, byte for byte, and the decisions made on them after.
#include <gtest/gtest.h>

#include <filesystem>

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

// Records that are not dova's (a zero byte inside the key, a value that
// is not one text) are left out in both directions and named whole, each
// byte outside printable ASCII escaped; the rest is copied.
TEST_F(StoreMigration, RecordsNotOfDovaAreLeftOutAndNamedWholeBothWays) {
  DataRoot first(DataRoot::Backing::kFiles);
  const std::string good_key = Z("192.0.2.1,a@x,r@y"), good_value = Z(GreyText(1, 2, 0, 1));
  const std::string odd_key = std::string("192.0.2.2,a") + '\0' + "b@x,r\\y" + '\0';
  const std::string odd_value = Z("rtime=1,mtime=1,mcnt=0,acnt=1") + "tail" + '\0';
  first.Plant(first.Greylist(), good_key, good_value);
  first.Plant(first.Greylist(), odd_key, good_value);
  first.Plant(first.Greylist(), Z("192.0.2.3,a@x,r@y"), odd_value);
  const std::string named =
      "not a dova record, not copied: key='192.0.2.2,a\\x00b@x,r\\\\y\\x00' "
      "value='rtime=1,mtime=2,mcnt=0,acnt=1\\x00'" QELMO_EOL;
  const std::string named_value =
      "not a dova record, not copied: key='192.0.2.3,a@x,r@y\\x00' "
      "value='rtime=1,mtime=1,mcnt=0,acnt=1\\x00tail\\x00'" QELMO_EOL;

  auto to_store = Migrate(Cfg(first), "to-store");
  EXPECT_EQ(to_store.exit_code, 0) << to_store.err;
  EXPECT_NE(to_store.err.find(named), std::string::npos) << to_store.err;
  EXPECT_NE(to_store.err.find(named_value), std::string::npos) << to_store.err;
  EXPECT_EQ(to_store.out, "to-store: 1 greylist records, 0 lame records" QELMO_EOL);
  RedisClient redis(store_);
  EXPECT_EQ(redis.Strings(), (std::map<std::string, std::string>{{good_key, good_value}}));

  redis.Command({"SET", odd_key, good_value});
  redis.Command({"SET", Z("192.0.2.3,a@x,r@y"), odd_value});
  DataRoot second(DataRoot::Backing::kFiles);
  auto to_files = Migrate(Cfg(second), "to-files");
  EXPECT_EQ(to_files.exit_code, 0) << to_files.err;
  EXPECT_NE(to_files.err.find(named), std::string::npos) << to_files.err;
  EXPECT_NE(to_files.err.find(named_value), std::string::npos) << to_files.err;
  EXPECT_EQ(second.Contents(second.Greylist()),
            (std::map<std::string, std::string>{{good_key, good_value}}));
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

// Started by its bare name from another folder, as a shell starts what it
// finds through PATH, dova-migrate reads the dova.conf beside its own file
// and makes nothing in the folder it was started from. A copy that fails
// (here: nothing answers on the store's port) says why and gives no
// counts.
TEST(StoreMigrationProgram, SettingsBesideItsOwnFileAndNoCountsOnFailure) {
  DataRoot root(DataRoot::Backing::kFiles);
#ifdef _WIN32
  const std::string name = "dova-migrate.exe";
#else
  const std::string name = "dova-migrate";
#endif
  std::filesystem::copy_file(testing_support::NativePath(DOVA_MIGRATE_PATH), root.Path(name));
  root.Write("dova.conf",
             "root = " + root.Root() + kEol + root.UnreachableStoreLine(Store::kRedis));
  testing_support::TempDir elsewhere;
  testing_support::ProcessOptions options;
  options.program = root.Path(name);
  options.working_dir = elsewhere.path().string();
  for (const char* direction : {"to-store", "to-files"}) {
    auto r = testing_support::RunProcess({name, direction}, options);
    EXPECT_EQ(r.exit_code, 3) << direction;
    EXPECT_EQ(r.out, "") << direction;
    EXPECT_NE(r.err.find("store='redis://127.0.0.1:1/0'"), std::string::npos) << r.err;
  }
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path()));
}

TEST(StoreMigrationProgram, HelpGoesToStandardOutput) {
  auto help =
      testing_support::RunProcess({testing_support::NativePath(DOVA_MIGRATE_PATH), "--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.out.find("to-store|to-files"), std::string::npos) << help.out;
  EXPECT_EQ(help.err, "");
}

}  // namespace
