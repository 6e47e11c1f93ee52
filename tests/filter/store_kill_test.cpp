// dova killed at every change it makes to its files: each write of a
// store into a database of a few thousand records, of the first creation
// of each database, of a cleanup that deletes and compacts, and of the
// mending of a killed run's file. After each kill the next run, started as
// the mail server or the scheduler starts it, must work and find every
// record that finished runs stored; only the killed run's own update may
// be missing. dova_killable (kill_point.c) ends itself at the Nth change.
#include <gtest/gtest.h>

#include <gdbm.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "database.h"
#include "db_file.h"
#include "dova_harness.h"
#include "hash_harness.h"
#include "record_in_place.h"
#include "records.h"

namespace {

using namespace greylist_testing;
using Contents = std::map<std::string, std::string>;
using dova::Seconds;
namespace fs = std::filesystem;

constexpr int kKilledExit = 137;
const std::string kAddress = "192.0.2.7";
const std::string kSender = "s@x";

#ifdef _WIN32
// Every third kill point under Wine, where each run costs several times
// more; every kill point natively.
constexpr int kStride = 3;
void SetEnv(const char* name, const std::string& value) { _putenv_s(name, value.c_str()); }
#else
constexpr int kStride = 1;
void SetEnv(const char* name, const std::string& value) { setenv(name, value.c_str(), 1); }
#endif

std::string Key(const std::string& recipient) {
  return Z(dova::TripletKey(kAddress, kSender, recipient));
}

// Each walk starts the real dova once after every kill, thousands of
// times in all: its leak check at exit is left to the other tests, which
// run the same program, and the walks spend their time on the files.
class NoLeakCheckInRuns : public ::testing::Environment {
 public:
  void SetUp() override {
    const char* options = std::getenv("ASAN_OPTIONS");
    std::string joined = options && *options ? std::string(options) + ":" : "";
    SetEnv("ASAN_OPTIONS", joined + "detect_leaks=0");
  }
};
const auto* const kNoLeakCheckInRuns = ::testing::AddGlobalTestEnvironment(new NoLeakCheckInRuns);

// A run of dova_killable ended at its `kill_at`th change (0: never);
// `changes` receives the number of changes of a run that was not killed.
testing_support::ProcessResult RunKillable(const std::vector<std::string>& args, long kill_at,
                                           const std::string& count_file = "") {
  SetEnv("DOVA_KILL_AT", std::to_string(kill_at));
  SetEnv("DOVA_KILL_COUNT", count_file);
  std::vector<std::string> argv = {testing_support::NativePath(DOVA_KILLABLE_PATH)};
  argv.insert(argv.end(), args.begin(), args.end());
  auto result = testing_support::RunProcess(argv);
  SetEnv("DOVA_KILL_AT", "0");
  return result;
}

std::vector<std::string> CheckArgs(const DataRoot& root, const std::vector<std::string>& rcpts) {
  std::vector<std::string> args = {"--cfg", root.Cfg(), "--raddr", kAddress, "--sender", kSender};
  for (const auto& r : rcpts) {
    args.push_back("--rcpt");
    args.push_back(r);
  }
  return args;
}

std::vector<std::string> CleanupArgs(const DataRoot& root) {
  return {"--cfg", root.Cfg(), "--cleanup"};
}

// How many changes a run makes when it is not killed.
long CountChanges(const DataRoot& root, const std::vector<std::string>& args) {
  const std::string count_file = root.Root() + "/kill-count";
  auto r = RunKillable(args, 0, count_file);
  EXPECT_NE(r.exit_code, kKilledExit) << r.err;
  long changes = 0;
  std::istringstream(testing_support::ReadFile(count_file)) >> changes;
  return changes;
}
// Creates `path` with gdbm itself in small blocks, so that a few thousand
// records already fill hundreds of buckets, a grown directory and stacked
// free-space tables: every shape a store can meet.
void Seed(const std::string& path, const Contents& records) {
  GDBM_FILE dbf = gdbm_open(path.c_str(), 512, GDBM_NEWDB | GDBM_NOLOCK, 0664, nullptr);
  ASSERT_NE(dbf, nullptr);
  for (const auto& [key, value] : records) {
    datum k{const_cast<char*>(key.data()), int(key.size())};
    datum v{const_cast<char*>(value.data()), int(value.size())};
    ASSERT_EQ(gdbm_store(dbf, k, v, GDBM_REPLACE), 0);
  }
  gdbm_close(dbf);
}

// The files of `from` copied into a fresh data root.
void CopyStore(const DataRoot& from, const DataRoot& to) {
  for (const char* name : {"dova.dbm", "dova-lame.dbm"}) {
    const fs::path source = fs::path(from.Root()) / name;
    if (fs::exists(source))
      fs::copy_file(source, fs::path(to.Root()) / name, fs::copy_options::overwrite_existing);
  }
}

struct Tally {
  int points = 0;  // kill points run
  int lost = 0;    // records of finished runs missing or changed
};

void Report(const char* walk, const Tally& tally) {
  std::printf("%s: %d kill points, %d records of finished runs lost\n", walk, tally.points,
              tally.lost);
  ::testing::Test::RecordProperty("kill_points", tally.points);
  ::testing::Test::RecordProperty("records_lost", tally.lost);
}

// The next run after a kill: it works, and says at most that it mended.
void ExpectWorks(const testing_support::ProcessResult& r, int exit_code, long n) {
  EXPECT_EQ(r.exit_code, exit_code) << "after a kill at " << n << ": " << r.err;
  const bool quiet = r.err.empty() || r.err.rfind("mended DB file", 0) == 0 ||
                     r.err.rfind("started a new DB file in place of a half-written", 0) == 0 ||
                     r.err.rfind("removed leftover DB copy", 0) == 0;
  EXPECT_TRUE(quiet) << "after a kill at " << n << ": " << r.err;
}

// ---- a store into a database of a few thousand records

class StoreWalk : public ::testing::Test {
 protected:
  static constexpr int kSeeds = 3000;
  void SetUp() override {
    old_ = Now() - 100000;
    for (int i = 0; i < kSeeds; ++i) {
      // Some counts grow a digit when they are raised, so that the record
      // moves; the others are rewritten in place.
      seeds_[Key("seed-" + std::to_string(i))] = Z(GreyText(old_, old_, i % 3 ? 1 : 9, 1));
    }
    Seed(pristine_.Greylist(), seeds_);
    for (int i = 0; i < 60; i += 3) killed_rcpts_.push_back("seed-" + std::to_string(i * 7));
    for (int i = 0; i < 40; ++i) killed_rcpts_.push_back("new-" + std::to_string(i));
  }

  // Every seed the killed run did not touch is as it was; those it
  // touched and those it added are as before or as it left them.
  int Lost(const Contents& after, Seconds started) const {
    int lost = 0;
    Contents expected_rest = seeds_;
    for (const auto& r : killed_rcpts_) {
      const std::string key = Key(r);
      expected_rest.erase(key);
      const auto seed = seeds_.find(key);
      const auto found = after.find(key);
      if (found == after.end()) {
        lost += seed != seeds_.end();
        continue;
      }
      const auto now = dova::ParseGreylistRecord(dova::StoredText(found->second));
      if (!now) {
        ++lost;
        continue;
      }
      if (seed == seeds_.end()) {
        lost += !(now->mcnt == 0 && now->acnt == 1 && now->rtime >= started);
        continue;
      }
      const auto before = dova::ParseGreylistRecord(dova::StoredText(seed->second));
      const bool as_before = found->second == seed->second;
      const bool updated = now->rtime == before->rtime && now->acnt == before->acnt &&
                           now->mcnt == before->mcnt + 1 && now->mtime >= started;
      lost += !(as_before || updated);
    }
    for (const auto& [key, value] : expected_rest) {
      const auto found = after.find(key);
      lost += found == after.end() || found->second != value;
    }
    return lost;
  }

  // Kills a store at `n`, then runs the next check; returns what is lost.
  int KillAndCheck(long n, const std::function<void(const DataRoot&)>& before_next = {}) {
    DataRoot root;
    CopyStore(pristine_, root);
    const Seconds started = Now();
    auto killed = RunKillable(CheckArgs(root, killed_rcpts_), n);
    EXPECT_EQ(killed.exit_code, kKilledExit) << "kill at " << n << ": " << killed.err;
    if (before_next) before_next(root);
    const auto next = root.Check(kAddress, kSender, {"after"});
    ExpectWorks(next, 2, n);
    if (!mending_expected_) {
      EXPECT_EQ(next.err, "") << "after a kill at " << n;
    }
    EXPECT_TRUE(OpensWhole(root.Greylist())) << n;
    Contents after = root.Contents(root.Greylist());
    EXPECT_EQ(ReadGrey(after, dova::TripletKey(kAddress, kSender, "after"))->acnt, 1) << n;
    after.erase(Key("after"));
    const int lost = Lost(after, started);
    EXPECT_EQ(lost, 0) << "kill at " << n;
    return lost;
  }

  // Kills the store of `killed_rcpts_` at each of its change points.
  void WalkEveryKillPoint(const char* walk) {
    DataRoot probe;
    CopyStore(pristine_, probe);
    const long changes = CountChanges(probe, CheckArgs(probe, killed_rcpts_));
    ASSERT_GT(changes, 100);
    Tally tally;
    for (long n = 1; n <= changes; n += kStride) {
      tally.lost += KillAndCheck(n);
      ++tally.points;
    }
    Report(walk, tally);
  }

  DataRoot pristine_;
  bool mending_expected_ = true;  // false: a kill leaves nothing to mend
  Contents seeds_;
  Seconds old_ = 0;
  std::vector<std::string> killed_rcpts_;
};

TEST_F(StoreWalk, EveryKillPointOfAStoreLeavesEveryFinishedRecord) {
  WalkEveryKillPoint("store into 3000 records");
}

// Values rewritten at their own size, each lying within one page: every
// change is a single write the system copies whole, so no kill leaves the
// file for the next run to mend.
TEST_F(StoreWalk, KilledWholeRewritesLeaveNothingToMend) {
  killed_rcpts_.clear();
  const int fd = dova::OpenDatabaseDescriptor(pristine_.Greylist());
  ASSERT_GE(fd, 0);
  for (int i = 1; i < 90 && killed_rcpts_.size() < 12; ++i) {
    if (i % 3 == 0) continue;  // these grow a digit and move
    const std::string recipient = "seed-" + std::to_string(i);
    std::string value;
    dova::RecordPlace place;
    if (dova::LookUpRecord(fd, Key(recipient), &value, &place, dova::FileSize(fd)) ==
            dova::DirectLookup::kFound &&
        dova::WithinOnePage(place.value_at, place.value_size))
      killed_rcpts_.push_back(recipient);
  }
  dova::CloseDescriptor(fd);
  ASSERT_EQ(killed_rcpts_.size(), 12u);
  mending_expected_ = false;
  DataRoot probe;
  CopyStore(pristine_, probe);
  const long changes = CountChanges(probe, CheckArgs(probe, killed_rcpts_));
  ASSERT_GE(changes, 12);  // and the two opens that may create a file
  Tally tally;
  for (long n = 1; n <= changes; ++n) {
    tally.lost += KillAndCheck(n);
    ++tally.points;
  }
  Report("whole rewrites", tally);
}

// A store of new records crowding into one bucket, which gdbm splits
// until its directory doubles into the file's last blocks: the run then
// gives the file the end gdbm 1.23 opens.
class CrowdedStoreWalk : public StoreWalk {
 protected:
  void SetUp() override {
    old_ = Now() - 100000;
    const CrowdedBucket crowd = CrowdOneBucket(kAddress, kSender, old_);
    seeds_ = crowd.seeds;
    killed_rcpts_ = crowd.added;
    SeedWithGdbm(pristine_.Greylist(), seeds_, CrowdedBucket::kBlockSize);
    Contents added;
    for (const std::string& rcpt : killed_rcpts_)
      added[Key(rcpt)] = Z(GreyText(Now(), Now(), 0, 1));
    ASSERT_TRUE(GdbmAloneLeavesAFileItRefuses(pristine_.Greylist(), added));
  }
};

TEST_F(CrowdedStoreWalk, EveryKillPointOfAStoreThatDoublesTheDirectory) {
  WalkEveryKillPoint("store doubling the directory at the file's end");
}

// A file an older gdbm left shorter than its header says: the run first
// gives it its full length.
class ShortFileStoreWalk : public StoreWalk {
 protected:
  void SetUp() override {
    StoreWalk::SetUp();
    std::string bytes = testing_support::ReadFile(pristine_.Greylist());
    const std::size_t written = bytes.find_last_not_of('\0') + 2;
    ASSERT_LT(written, bytes.size());
    bytes.resize(written);
    testing_support::WriteFile(pristine_.Greylist(), bytes);
  }
};

TEST_F(ShortFileStoreWalk, EveryKillPointOfLengtheningAShortFile) {
  DataRoot probe;
  CopyStore(pristine_, probe);
  ASSERT_GT(CountChanges(probe, CheckArgs(probe, killed_rcpts_)), 5);
  Tally tally;
  // The lengthening comes before any store: the lock, the file, its end.
  for (long n = 1; n <= 4; ++n) {
    tally.lost += KillAndCheck(n);
    ++tally.points;
  }
  Report("lengthening a short file", tally);
}

// The same records after dova's own compaction: its file keeps no free
// space, so new records take new blocks at the end of the file.
class CompactedStoreWalk : public StoreWalk {
 protected:
  void SetUp() override {
    StoreWalk::SetUp();
    auto db = dova::Database::Open(pristine_.Greylist(), dova::Database::Use::kWholeFile);
    ASSERT_TRUE(db);
    ASSERT_EQ(
        db->ForEachRecord([](std::size_t, std::string_view, std::string_view) { return true; }),
        dova::Database::Walk::kDone);
    ASSERT_TRUE(db->Compact());
  }
};

TEST_F(CompactedStoreWalk, EveryKillPointOfAStoreLeavesEveryFinishedRecord) {
  const auto size_before = fs::file_size(pristine_.Greylist());
  WalkEveryKillPoint("store into 3000 compacted records");
  DataRoot grown;
  CopyStore(pristine_, grown);
  grown.Check(kAddress, kSender, killed_rcpts_);
  EXPECT_GT(fs::file_size(grown.Greylist()), size_before) << "no new block was taken";
}

// A run killed while it mends what a killed run left: the run after it
// mends again and loses nothing either.
TEST_F(StoreWalk, EveryKillPointOfMendingLeavesEveryFinishedRecord) {
  DataRoot probe;
  CopyStore(pristine_, probe);
  const long changes = CountChanges(probe, CheckArgs(probe, killed_rcpts_));
  const long first_kill = changes / 2;
  DataRoot mending_probe;
  CopyStore(pristine_, mending_probe);
  RunKillable(CheckArgs(mending_probe, killed_rcpts_), first_kill);
  const long mending = CountChanges(mending_probe, CheckArgs(mending_probe, {"between"}));
  ASSERT_GT(mending, 5);
  Tally tally;
  for (long m = 1; m <= mending; m += kStride) {
    tally.lost += KillAndCheck(first_kill, [&](const DataRoot& root) {
      auto killed = RunKillable(CheckArgs(root, {"between"}), m);
      EXPECT_EQ(killed.exit_code, kKilledExit) << "mending killed at " << m;
    });
    ++tally.points;
  }
  Report("mending a killed store", tally);
}

// ---- the first creation of each database

TEST(CreationWalk, EveryKillPointOfCreatingTheGreylistDatabase) {
  const std::vector<std::string> rcpts = {"a", "b", "c"};
  DataRoot probe;
  const long changes = CountChanges(probe, CheckArgs(probe, rcpts));
  ASSERT_GT(changes, 5);
  Tally tally;
  for (long n = 1; n <= changes; n += kStride) {
    DataRoot root;
    const Seconds started = Now();
    EXPECT_EQ(RunKillable(CheckArgs(root, rcpts), n).exit_code, kKilledExit) << n;
    ExpectWorks(root.Check(kAddress, kSender, {"after"}), 2, n);
    EXPECT_TRUE(OpensWhole(root.Greylist())) << n;
    Contents after = root.Contents(root.Greylist());
    EXPECT_EQ(ReadGrey(after, dova::TripletKey(kAddress, kSender, "after"))->acnt, 1) << n;
    for (const auto& r : rcpts) {
      const auto record = ReadGrey(after, dova::TripletKey(kAddress, kSender, r));
      const bool whole =
          !after.count(Key(r)) || (record && record->acnt == 1 && record->rtime >= started);
      tally.lost += !whole;
      EXPECT_TRUE(whole) << n << " " << r;
    }
    ++tally.points;
  }
  Report("creating dova.dbm", tally);
}

// ---- a cleanup that deletes, compacts, creates or adds to the tally

class CleanupWalk : public ::testing::TestWithParam<bool> {
 protected:
  // Each lame triplet costs the tally a store, so they are few among
  // many records to keep and to delete.
  static constexpr int kAddresses = 10;
  void SetUp() override {
    const Seconds now = Now();
    for (int i = 0; i < 1200; ++i) {
      const std::string address = "198.51.100." + std::to_string(i / 40 % kAddresses);
      const std::string key = Z(dova::TripletKey(address, kSender, "r" + std::to_string(i)));
      if (i % 40 == 0) {
        grey_[key] = Z(GreyText(now - 40000, now - 40000, 0, 1));
        ++lame_per_address_[address];
      } else if (i % 2 == 0) {
        grey_[key] = Z(GreyText(now - 4000000, now - 4000000, 1, 1));
      } else {
        kept_[key] = Z(GreyText(now - 50, now - 50, 1, 1));
      }
    }
    grey_.insert(kept_.begin(), kept_.end());
    Seed(pristine_.Greylist(), grey_);
    if (GetParam()) {
      // Tallies of earlier cleanups for half of the addresses.
      for (int a = 0; a < kAddresses; a += 2) {
        const std::string address = "198.51.100." + std::to_string(a);
        tallies_[Z(address)] = Z(dova::FormatLameRecord({now - 90000, now - 90000, 5}));
      }
      Seed(pristine_.Lame(), tallies_);
    }
  }

  // Kept records are as they were, the others gone; each tally is at
  // least what finished runs counted and never counts a triplet twice.
  int Lost(const DataRoot& root, long n) {
    int lost = 0;
    const Contents grey = root.Contents(root.Greylist());
    for (const auto& [key, value] : kept_) {
      const auto found = grey.find(key);
      lost += found == grey.end() || found->second != value;
    }
    EXPECT_EQ(grey.size(), kept_.size()) << "kill at " << n;
    const Contents lame = root.Contents(root.Lame());
    for (const auto& [address, count] : lame_per_address_) {
      const auto before = tallies_.find(Z(address));
      const int old = before == tallies_.end()
                          ? 0
                          : dova::ParseLameRecord(dova::StoredText(before->second))->cnt;
      const auto found = lame.find(Z(address));
      const int now =
          found == lame.end() ? 0 : dova::ParseLameRecord(dova::StoredText(found->second))->cnt;
      lost += now < old;
      EXPECT_LE(now, old + count) << address << " counted twice after a kill at " << n;
    }
    return lost;
  }

  DataRoot pristine_;
  Contents grey_, kept_, tallies_;
  std::map<std::string, int> lame_per_address_;
};

TEST_P(CleanupWalk, EveryKillPointOfACleanupLeavesEveryFinishedRecord) {
  DataRoot probe;
  CopyStore(pristine_, probe);
  const long changes = CountChanges(probe, CleanupArgs(probe));
  ASSERT_GT(changes, 5);
  Tally tally;
  for (long n = 1; n <= changes; n += kStride) {
    DataRoot root;
    CopyStore(pristine_, root);
    EXPECT_EQ(RunKillable(CleanupArgs(root), n).exit_code, kKilledExit) << n;
    ExpectWorks(root.Cleanup(), 0, n);
    EXPECT_TRUE(OpensWhole(root.Greylist())) << n;
    EXPECT_TRUE(OpensWhole(root.Lame())) << n;
    const int lost = Lost(root, n);
    EXPECT_EQ(lost, 0) << "kill at " << n;
    tally.lost += lost;
    ++tally.points;
  }
  Report(GetParam() ? "cleanup adding to dova-lame.dbm" : "cleanup creating dova-lame.dbm", tally);
}

INSTANTIATE_TEST_SUITE_P(LameDatabase, CleanupWalk, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Present" : "Absent"; });

}  // namespace

// ---- the conversion of a file another build of gdbm wrote

// A check run that converts a file of 32-bit offsets (made by gdbm built
// for i386, see gdbm-formats/), killed at each change: the next run
// converts or mends it, and every record is there.
TEST(ConversionWalk, EveryKillPointOfConvertingAFileOfAnotherFormat) {
  const std::string formats = testing_support::NativePath(DOVA_FORMATS_DIR);
  DataRoot expected_root;
  fs::copy_file(fs::path(formats) / "native.dbm", expected_root.Greylist());
  const Contents expected = expected_root.Contents(expected_root.Greylist());
  const std::vector<std::string> rcpts = {"new-a", "new-b", "new-c"};
  const auto fresh = [&](const DataRoot& root) {
    fs::copy_file(fs::path(formats) / "i386.dbm", root.Greylist());
  };
  DataRoot probe;
  fresh(probe);
  const long changes = CountChanges(probe, CheckArgs(probe, rcpts));
  ASSERT_GT(changes, 3);
  Tally tally;
  for (long n = 1; n <= changes; n += kStride) {
    DataRoot root;
    fresh(root);
    auto killed = RunKillable(CheckArgs(root, rcpts), n);
    EXPECT_EQ(killed.exit_code, kKilledExit) << "kill at " << n << ": " << killed.err;
    const auto next = root.Check(kAddress, kSender, {"after"});
    EXPECT_EQ(next.exit_code, 2) << "after a kill at " << n << ": " << next.err;
    const bool said = next.err.empty() || next.err.rfind("converted DB file written in", 0) == 0 ||
                      next.err.rfind("mended DB file", 0) == 0 ||
                      next.err.rfind("removed leftover DB copy", 0) == 0;
    EXPECT_TRUE(said) << "after a kill at " << n << ": " << next.err;
    EXPECT_TRUE(OpensWhole(root.Greylist())) << n;
    Contents after = root.Contents(root.Greylist());
    int lost = 0;
    for (const auto& [key, value] : expected) {
      const auto found = after.find(key);
      lost += found == after.end() || found->second != value;
    }
    EXPECT_EQ(lost, 0) << "kill at " << n;
    EXPECT_EQ(after.count(Key("after")), 1u) << n;
    tally.lost += lost;
    ++tally.points;
  }
  Report("converting a file of 32-bit offsets", tally);
}
