// Cleanup: which records go, the tally of lame ones, and the file left.
#include <gtest/gtest.h>

#include <sys/stat.h>
#ifdef _WIN32
#include <winsock2.h>  // before windows.h, as netlist.h includes it
#include <windows.h>
#endif

#include <filesystem>

#include "cleanup.h"
#include "dova_harness.h"
#include "records.h"

namespace {

using namespace greylist_testing;

// Holding the clock still makes cases one second apart exact; with the real clock, a second
// passing between planting and cleaning could turn 28800 into 28801.
constexpr std::int64_t kNow = 1700000000;

// One row of the table: mcnt and idle shape the planted record, deleted and tallied say what
// cleanup must do with it. The name becomes part of the test's name, so it must be unique and hold
// no blanks or punctuation.
struct Outcome {
  const char* name;
  int mcnt;
  std::int64_t idle;
  bool deleted;
  bool tallied;
};

class CleanupOutcome : public ::testing::TestWithParam<Outcome> {};

// The exact limits, with the clock held still (defaults: lame after 28800
// seconds, expired after 3110400).
TEST_P(CleanupOutcome, DeletesAndTalliesByIdleTime) {
  const Outcome& c = GetParam();
  DataRoot root;
  // The first time lies 10 seconds before the last one, so idle time measured from the wrong field
  // shows up: the 28800 case would count as 28810 and be deleted.
  root.Plant(root.Greylist(), Z("192.0.2.9,s,r"),
             Z(GreyText(kNow - c.idle - 10, kNow - c.idle, c.mcnt, 1)));
  // A second record of the same address, also never passed but idle for 0 seconds, must survive
  // every case. It shows that cleanup judges each record by itself.
  root.Plant(root.Greylist(), Z("192.0.2.9,s,fresh"), Z(GreyText(kNow, kNow, 0, 1)));
  const dova::Settings settings = root.StoreSettings();
  // CleanupAt runs inside the test process here, so its messages have to be caught from this
  // process's own standard error.
  testing::internal::CaptureStderr();
  EXPECT_TRUE(dova::CleanupAt(dova::RecordStoresOf(settings), dova::PruneTimesOf(settings), kNow));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  auto grey = root.Contents(root.Greylist());
  EXPECT_EQ(grey.count(Z("192.0.2.9,s,r")), c.deleted ? 0u : 1u);
  EXPECT_EQ(grey.count(Z("192.0.2.9,s,fresh")), 1u);
  auto lame = root.Contents(root.Lame());
  // The lame records are kept per address, not per triplet, hence one entry at most and a key
  // without sender or recipient.
  EXPECT_EQ(lame.size(), c.tallied ? 1u : 0u);
  if (c.tallied) {
    auto tally = dova::ParseLameRecord(lame.at(Z("192.0.2.9")));
    ASSERT_TRUE(tally);
    EXPECT_EQ(tally->cnt, 1);
  }
}

// Both limits are exclusive: idle for exactly the limit stays, one second more goes. A count of 0
// brings in the lame limit and the tally. Any other count, even -1, leaves only the expiry limit,
// so -1 at 28801 seconds stays. A record past both limits is still tallied just once.
INSTANTIATE_TEST_SUITE_P(
    Table, CleanupOutcome,
    ::testing::Values(Outcome{"NeverPassedAtTheLameLimitStays", 0, 28800, false, false},
                      Outcome{"NeverPassedOneSecondLaterIsLame", 0, 28801, true, true},
                      Outcome{"NeverPassedPastBothLimitsIsLameOnce", 0, 3110401, true, true},
                      Outcome{"PassedIdleTenDaysStays", 1, 864000, false, false},
                      Outcome{"PassedAtTheExpiryLimitStays", 1, 3110400, false, false},
                      Outcome{"PassedPastTheExpiryLimitGoesUntallied", 1, 3110401, true, false},
                      Outcome{"NegativeCountIsNotZero", -1, 28801, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// With the default limits a never-passed record turns lame long before it expires. Lowering the
// expiry limit to 100 reverses that: 500 seconds idle is past 100 but short of 28800, so the
// record goes and no lame entry appears.
TEST(CleanupOutcome, ExpiredButNotLameGoesUntallied) {
  DataRoot root;
  root.Plant(root.Greylist(), Z("192.0.2.9,s,r"), Z(GreyText(kNow - 500, kNow - 500, 0, 1)));
  dova::Settings settings = root.StoreSettings();
  settings.exptimeo = 100;  // lametimeo stays 28800
  EXPECT_TRUE(dova::CleanupAt(dova::RecordStoresOf(settings), dova::PruneTimesOf(settings), kNow));
  EXPECT_TRUE(root.Contents(root.Greylist()).empty());
  EXPECT_TRUE(root.Contents(root.Lame()).empty());
}

// The real program from here on; planted times are far from every limit.
class CleanupRun : public ::testing::Test {
 protected:
  // Plants a record last touched `idle` seconds ago. The program reads the clock later than this
  // does, so it may see a slightly longer idle time; tests should stay well clear of the limits.
  void PlantIdle(const std::string& key, std::int64_t idle, int mcnt) {
    std::int64_t t = Now() - idle;
    root.Plant(root.Greylist(), Z(key), Z(GreyText(t - 5, t, mcnt, 1)));
  }
#ifdef _WIN32
  // Windows' C library has no inode numbers; the file index names the file.
  std::uint64_t GreylistInode() {
    // Access 0 asks for the file's attributes only, and the share flags let others keep it open
    // for reading and writing meanwhile.
    HANDLE h = CreateFileA(root.Greylist().c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    BY_HANDLE_FILE_INFORMATION info{};
    EXPECT_TRUE(GetFileInformationByHandle(h, &info));
    CloseHandle(h);
    // The index comes in two 32-bit halves; the high one is widened before the shift, as shifting
    // a 32-bit value by 32 is undefined.
    return (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  }
#else
  ino_t GreylistInode() {
    struct stat st {};
    EXPECT_EQ(stat(root.Greylist().c_str(), &st), 0);
    return st.st_ino;
  }
#endif
  DataRoot root;
};

TEST_F(CleanupRun, NothingToDeleteLeavesTheFileAndCreatesTheLameFile) {
  // File identity and reorganisation mean something for gdbm files only; a Redis database has no
  // file here to compare.
  if (RedisUnderTest()) GTEST_SKIP() << "the gdbm files only";
  root.Plant(root.Greylist(), Z("x"), Z("y"));
  ASSERT_EQ(root.Check("192.0.2.1", "s", {"r"}).exit_code, 2);  // fresh record, kept
  // Replaces the value "y" stored under the same key. That one cannot be parsed, so cleanup would
  // delete it and the run would no longer be one without deletions. This record and the checked
  // triplet are the two counted below.
  root.Plant(root.Greylist(), Z("x"), Z(GreyText(Now(), Now(), 0, 1)));
  auto before = GreylistInode();
  auto r = root.Cleanup();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(GreylistInode(), before);  // reorganising replaces the file
  EXPECT_EQ(root.Contents(root.Greylist()).size(), 2u);
  EXPECT_TRUE(root.Contents(root.Lame()).empty());
}

TEST_F(CleanupRun, DeletionsAreFollowedByReorganisation) {
  if (RedisUnderTest()) GTEST_SKIP() << "the gdbm files only";
  // A count of 3 rules out the lame limit, so this record goes by expiry alone: 4000000 seconds is
  // past 3110400.
  PlantIdle("192.0.2.1,s,gone", 4000000, 3);
  PlantIdle("192.0.2.1,s,kept", 100, 3);
  auto before = GreylistInode();
  auto r = root.Cleanup();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // A new file identity shows that the database was rewritten into another file and put in the old
  // one's place.
  EXPECT_NE(GreylistInode(), before);
  auto grey = root.Contents(root.Greylist());
  EXPECT_EQ(grey.size(), 1u);
  EXPECT_EQ(grey.count(Z("192.0.2.1,s,kept")), 1u);
}

TEST_F(CleanupRun, UnparsableRecordsAreDeletedAndTallied) {
  // The record lacks mcnt and acnt. It has no usable idle time, yet it is deleted and counts as
  // one lame record for its address.
  root.Plant(root.Greylist(), Z("192.0.2.5,s,r"), Z("rtime=1,mtime=2"));
  auto r = root.Cleanup();
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "bad record format: rec='rtime=1,mtime=2'" QELMO_EOL);
  EXPECT_TRUE(root.Contents(root.Greylist()).empty());
  EXPECT_EQ(dova::ParseLameRecord(root.Contents(root.Lame()).at(Z("192.0.2.5")))->cnt, 1);
}

TEST_F(CleanupRun, LameCountsAddUpOverRuns) {
  // 40000 seconds lies between the lame limit of 28800 and the expiry limit of 3110400, so the
  // count alone decides: the three records with 0 are lame, the one with 5 stays. Two of the lame
  // ones share an address and add up to 2.
  PlantIdle("192.0.2.1,a,r1", 40000, 0);
  PlantIdle("192.0.2.1,b,r2", 40000, 0);
  PlantIdle("192.0.2.2,a,r1", 40000, 0);
  PlantIdle("192.0.2.3,a,r1", 40000, 5);  // passed once: not lame
  ASSERT_EQ(root.Cleanup().exit_code, 0);
  auto lame = root.Contents(root.Lame());
  ASSERT_EQ(lame.size(), 2u);
  auto first = dova::ParseLameRecord(lame.at(Z("192.0.2.1")));
  EXPECT_EQ(first->cnt, 2);
  EXPECT_EQ(dova::ParseLameRecord(lame.at(Z("192.0.2.2")))->cnt, 1);

  // One more lame record brings the stored 2 to 3. The second cleanup finds nothing lame and must
  // not count again.
  PlantIdle("192.0.2.1,c,r3", 40000, 0);
  ASSERT_EQ(root.Cleanup().exit_code, 0);
  ASSERT_EQ(root.Cleanup().exit_code, 0);  // nothing left to tally
  lame = root.Contents(root.Lame());
  auto again = dova::ParseLameRecord(lame.at(Z("192.0.2.1")));
  EXPECT_EQ(again->cnt, 3);
  // The entry keeps the time it was first made, while its last time may only move forward.
  EXPECT_EQ(again->rtime, first->rtime);
  EXPECT_GE(again->mtime, first->mtime);
  EXPECT_EQ(dova::ParseLameRecord(lame.at(Z("192.0.2.2")))->cnt, 1);
  EXPECT_EQ(root.Contents(root.Greylist()).size(), 1u);
}

TEST_F(CleanupRun, UnreadableTallyStartsAgain) {
  // An entry that cannot be parsed is reported and replaced, so the new tally is 1 and the run
  // still succeeds.
  root.Plant(root.Lame(), Z("192.0.2.1"), Z("cnt=oops"));
  PlantIdle("192.0.2.1,a,r", 40000, 0);
  auto r = root.Cleanup();
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "bad record format: rec='cnt=oops'" QELMO_EOL);
  EXPECT_EQ(dova::ParseLameRecord(root.Contents(root.Lame()).at(Z("192.0.2.1")))->cnt, 1);
}

TEST_F(CleanupRun, LameCountStopsAtItsLargest) {
  // 2147483647 is the largest 32-bit int; adding one more must leave it there instead of
  // overflowing to a negative count.
  root.Plant(root.Lame(), Z("192.0.2.1"), Z("rtime=1,mtime=2,cnt=2147483647"));
  PlantIdle("192.0.2.1,a,r", 40000, 0);
  auto r = root.Cleanup();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(dova::ParseLameRecord(root.Contents(root.Lame()).at(Z("192.0.2.1")))->cnt, 2147483647);
}

// A triplet key with an empty sender field still belongs to its key
// address; the tally goes on past it.
TEST_F(CleanupRun, EmptySenderIsTalliedUnderItsKeyAddress) {
  // A real check comes first to prove that dova itself writes the key with two commas in a row.
  // PlantIdle then overwrites that fresh record with an idle one under the same key.
  auto first = root.Check("192.0.2.4", "", {"r"});
  ASSERT_EQ(first.exit_code, 2) << first.err;
  auto grey = root.Contents(root.Greylist());
  ASSERT_EQ(grey.count(Z("192.0.2.4,,r")), 1u);
  PlantIdle("192.0.2.4,,r", 40000, 0);
  PlantIdle("192.0.2.4,s,r", 40000, 0);
  PlantIdle("192.0.2.6,s,r", 40000, 0);
  ASSERT_EQ(root.Cleanup().exit_code, 0);
  auto lame = root.Contents(root.Lame());
  // Both the empty sender and "s" count for this address. The other address shows that the run
  // went on to the remaining records.
  EXPECT_EQ(dova::ParseLameRecord(lame.at(Z("192.0.2.4")))->cnt, 2);
  EXPECT_EQ(dova::ParseLameRecord(lame.at(Z("192.0.2.6")))->cnt, 1);
}

TEST_F(CleanupRun, NegativeExpiryDeletesEveryReadableRecord) {
  PlantIdle("192.0.2.1,s,a", 0, 4);
  PlantIdle("192.0.2.1,s,b", 0, 0);
  // Even a record idle for 0 seconds is past a limit of -1. The one with count 0 is nowhere near
  // the lame limit, so nothing is tallied.
  auto r = root.Cleanup({"--exptimeo", "-1"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(root.Contents(root.Greylist()).empty());
  EXPECT_TRUE(root.Contents(root.Lame()).empty());
}

// Only the temporary copies dova itself names are removed, beside both
// databases; an administrator's files of any name stay.
TEST_F(CleanupRun, OnlyCopiesLeftByAKilledRewriteAreRemoved) {
  if (RedisUnderTest()) GTEST_SKIP() << "the gdbm files only";
  // Makes a real database first, so the end of the test can show that its one record outlived the
  // removal.
  ASSERT_EQ(root.Check("192.0.2.1", "s", {"r"}).exit_code, 2);
  const std::vector<std::string> leftovers = {root.Greylist() + ".dova-tmp-aB3xY9",
                                              root.Lame() + ".dova-tmp-Zz0099"};
  // Near misses that must stay: no ".dova-tmp-" part, seven characters after it instead of six, or
  // an underscore among the six.
  const std::vector<std::string> others = {root.Greylist() + ".backup",
                                           root.Greylist() + ".notes1",
                                           root.Greylist() + ".2026Q4",
                                           root.Greylist() + ".aB3xY9",
                                           root.Lame() + ".Zz0099",
                                           root.Greylist() + ".dova-tmp-aB3xY9z",
                                           root.Greylist() + ".dova-tmp-aB3x_9"};
  for (const auto& path : leftovers) testing_support::WriteFile(path, "half a database");
  for (const auto& path : others) testing_support::WriteFile(path, "not ours");
  auto r = root.Cleanup();
  EXPECT_EQ(r.exit_code, 0);
  // The order of the messages is fixed too: the greylist's leftover comes before the lame
  // database's.
  EXPECT_EQ(r.err, "removed leftover DB copy: file='" + leftovers[0] +
                       "'" QELMO_EOL "removed leftover DB copy: file='" + leftovers[1] +
                       "'" QELMO_EOL);
  for (const auto& path : leftovers) EXPECT_FALSE(std::filesystem::exists(path)) << path;
  for (const auto& path : others) EXPECT_TRUE(std::filesystem::exists(path)) << path;
  EXPECT_TRUE(std::filesystem::exists(root.Greylist() + ".lock"));
  EXPECT_EQ(root.Contents(root.Greylist()).size(), 1u);
}

TEST_F(CleanupRun, ACheckAfterCleanupStartsTheTripletAfresh) {
  // The count of 9 marks a triplet that had passed before. Once it has expired, the next check
  // must greylist it again, with acnt at 1 in a new record.
  PlantIdle("192.0.2.1,s,r", 4000000, 9);
  ASSERT_EQ(root.Cleanup().exit_code, 0);
  EXPECT_EQ(root.Check("192.0.2.1", "s", {"r"}).exit_code, 2);
  EXPECT_EQ(ReadGrey(root.Contents(root.Greylist()), "192.0.2.1,s,r")->acnt, 1);
}

}  // namespace
