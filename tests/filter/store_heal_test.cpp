// The real dova on damaged and half-written database files: every run
// goes on, what can be read is kept in use, what cannot is kept aside
// under a name that says so, and nothing is deleted.
#include <gtest/gtest.h>

#include <gdbm.h>

#include <algorithm>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "database.h"
#include "dova_harness.h"
#include "gdbm_layout.h"
#include "hash_harness.h"
#include "records.h"
#include "stored_records.h"

#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

using namespace greylist_testing;
using Contents = std::map<std::string, std::string>;
namespace fs = std::filesystem;

Contents ManyRecords(int count, const std::string& address = "192.0.2.9") {
  Contents records;
  const std::int64_t t = Now() - 100000;
  for (int i = 0; i < count; ++i)
    records[Z(address + ",s@x,r" + std::to_string(i))] = Z(GreyText(t, t, 1, 1));
  return records;
}

std::string ReadBytes(const std::string& path) { return testing_support::ReadFile(path); }

dova::gdbm_layout::Header HeaderOf(const std::string& path) {
  const std::string bytes = ReadBytes(path);
  return *dova::gdbm_layout::HeaderFields(bytes);
}

std::vector<std::string> FolderNames(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The copy a mending run said it kept, from its line.
std::string KeptCopy(const std::string& err) {
  std::smatch found;
  if (!std::regex_search(err, found, std::regex("kept='([^']*)'"))) return "";
  return found[1];
}

// ---- a database whose creation never finished

struct HalfWritten {
  const char* name;
  bool lame;
  std::uintmax_t size;  // what a run killed at the 2nd or 3rd write leaves
};

class HalfCreatedDatabase : public ::testing::TestWithParam<HalfWritten> {};

TEST_P(HalfCreatedDatabase, IsStartedAgainAndMailFlows) {
  const HalfWritten& c = GetParam();
  DataRoot root;
  const std::string path = c.lame ? root.Lame() : root.Greylist();
  gdbm_close(gdbm_open(path.c_str(), 4096, GDBM_NEWDB | GDBM_NOLOCK, 0664, nullptr));
  fs::resize_file(path, c.size);
  const std::string started =
      "started a new DB file in place of a half-written one: file='" + path + "'" QELMO_EOL;
  if (c.lame) {
    root.Plant(root.Greylist(), Z("192.0.2.3,s,r"),
               Z(GreyText(Now() - 40000, Now() - 40000, 0, 1)));
    auto r = root.Cleanup();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, started);
    EXPECT_EQ(
        dova::ParseLameRecord(dova::StoredText(root.Contents(root.Lame()).at(Z("192.0.2.3"))))->cnt,
        1);
  } else {
    auto r = root.Check("192.0.2.3", "s", {"r"});
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_EQ(r.err, started);
    EXPECT_EQ(ReadGrey(root.Contents(root.Greylist()), "192.0.2.3,s,r")->acnt, 1);
    EXPECT_EQ(root.Cleanup().exit_code, 0);
  }
  EXPECT_TRUE(OpensWhole(path));
  // Nothing could be stored in it, so nothing is kept aside.
  for (const auto& name : FolderNames(root.Root()))
    EXPECT_EQ(name.find(".damaged-"), std::string::npos) << name;
  auto again = root.Check("192.0.2.3", "s", {"r"});
  EXPECT_EQ(again.err, "");
}

INSTANTIATE_TEST_SUITE_P(Files, HalfCreatedDatabase,
                         ::testing::Values(HalfWritten{"GreylistHeaderOnly", false, 4096},
                                           HalfWritten{"GreylistWithoutBucket", false, 8192},
                                           HalfWritten{"LameHeaderOnly", true, 4096},
                                           HalfWritten{"LameWithoutBucket", true, 8192}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- damage that gdbm takes for fatal

struct Damage {
  const char* name;
  void (*apply)(const std::string& path);
  const char* line;  // how the mending run's line starts
  bool some_left;    // some records can still be read
};

// A recipient whose triplet lies in the bucket the directory names first,
// so that the check run itself meets damage there.
std::string RecipientInFirstBucket(const std::string& path) {
  const auto header = HeaderOf(path);
  for (int i = 0;; ++i) {
    const std::string rcpt = "new" + std::to_string(i);
    if (dova::gdbm_layout::DirIndex(dova::gdbm_layout::Hash(Z("192.0.2.9,s@x," + rcpt)),
                                    header.dir_bits) == 0)
      return rcpt;
  }
}

class DamagedDatabase : public ::testing::TestWithParam<Damage> {};

TEST_P(DamagedDatabase, IsRecoveredAndTheRestKeptAside) {
  const Damage& c = GetParam();
  DataRoot root;
  const Contents before = ManyRecords(3000);
  root.PlantAll(root.Greylist(), before);
  const std::string rcpt = RecipientInFirstBucket(root.Greylist());
  const std::string new_key = "192.0.2.9,s@x," + rcpt;
  c.apply(root.Greylist());
  const std::string damaged = ReadBytes(root.Greylist());

  auto r = root.Check("192.0.2.9", "s@x", {rcpt});
  EXPECT_EQ(r.exit_code, 2) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_EQ(r.err.rfind(std::string(c.line) + " file='" + root.Greylist() + "'", 0), 0u) << r.err;
  // The damaged file is kept whole under a name that says what it is.
  const std::string copy = KeptCopy(r.err);
  EXPECT_EQ(copy.rfind(root.Greylist() + ".damaged-", 0), 0u) << r.err;
  EXPECT_EQ(ReadBytes(copy), damaged);

  EXPECT_TRUE(OpensWhole(root.Greylist()));
  Contents after = root.Contents(root.Greylist());
  EXPECT_EQ(ReadGrey(after, new_key)->acnt, 1);
  after.erase(Z(new_key));
  EXPECT_EQ(after.size() > 0, c.some_left);
  for (const auto& [key, value] : after) EXPECT_EQ(before.at(key), value);
  EXPECT_EQ(FolderNames(root.Root()).size(), 4u);  // the database, its lock, the copy, test.conf

  auto next = root.Check("192.0.2.9", "s@x", {rcpt});
  EXPECT_EQ(next.exit_code, 2);
  EXPECT_EQ(next.err, "");
  EXPECT_EQ(root.Cleanup().exit_code, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, DamagedDatabase,
    ::testing::Values(
        Damage{"CutToPartOfItsLength",
               [](const std::string& path) { fs::resize_file(path, fs::file_size(path) * 6 / 10); },
               "recovered damaged DB file:", true},
        Damage{"RubbishOverABucket",
               [](const std::string& path) {
                 int size = 0;
                 const std::int64_t bucket = FirstBucket(path, &size);
                 Overwrite(path, bucket, std::string(size, 'Z'));
               },
               "recovered damaged DB file:", true},
        Damage{"RubbishOverTheDirectory",
               [](const std::string& path) {
                 const auto header = HeaderOf(path);
                 Overwrite(path, header.dir, std::string(header.dir_size, 'Z'));
               },
               "recovered damaged DB file:", true},
        Damage{"RubbishOverTheHeader",
               [](const std::string& path) { Overwrite(path, 0, std::string(64, 'Z')); },
               "started a new DB file in place of an unreadable one:", false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- a directory lost to rubbish

// A large greylist grown by gdbm, then churned: a quarter of it deleted
// and a third of the rest seen again with longer texts that move the
// records, so that the old buckets of every split still lie in freed
// blocks beside the ones in use, holding older values and deleted keys.
// In blocks of 1 KiB (what gdbm for Windows picks by itself), gdbm also
// puts buckets into free space that does not start on a block boundary.
// (Without the mapping, gdbm builds it several times faster.)
Contents GrownAndChurned(const std::string& path, int count) {
  Contents records = ManyRecords(count);
  GDBM_FILE dbf =
      gdbm_open(path.c_str(), 1024, GDBM_NEWDB | GDBM_NOLOCK | GDBM_NOMMAP, 0664, nullptr);
  const auto store = [&](const std::string& key, const std::string& value) {
    const datum k{const_cast<char*>(key.data()), static_cast<int>(key.size())};
    const datum v{const_cast<char*>(value.data()), static_cast<int>(value.size())};
    return value.empty() ? gdbm_delete(dbf, k) : gdbm_store(dbf, k, v, GDBM_REPLACE);
  };
  for (const auto& [key, value] : records) EXPECT_EQ(store(key, value), 0);
  const std::int64_t t = Now() - 50000;
  int i = 0;
  for (auto it = records.begin(); it != records.end(); ++i) {
    if (i % 4 == 0) {
      EXPECT_EQ(store(it->first, ""), 0);
      it = records.erase(it);
      continue;
    }
    if (i % 3 == 0) {
      it->second = Z(GreyText(t, t + 600, 100000 + i, 1000 + i));
      EXPECT_EQ(store(it->first, it->second), 0);
    }
    ++it;
  }
  gdbm_close(dbf);
  return records;
}

// Rubbish over the whole hash directory: the buckets themselves are
// intact, and every record is found in them, with its latest value; no
// older copy of a bucket brings back a deleted record or an older value.
TEST(LostDirectory, EveryRecordOfAnIntactBucketIsRecovered) {
  DataRoot root;
  const Contents before = GrownAndChurned(root.Greylist(), 100000);
  const auto header = HeaderOf(root.Greylist());
  Overwrite(root.Greylist(), header.dir, std::string(header.dir_size, 'Z'));

  auto r = root.Check("192.0.2.9", "s@x", {"new"});
  EXPECT_EQ(r.exit_code, 2) << r.err;
  EXPECT_EQ(r.err.rfind("recovered damaged DB file: file='" + root.Greylist() + "' keys=" +
                            std::to_string(before.size()) + " lost_keys=0 lost_buckets=0 kept='",
                        0),
            0u)
      << r.err;
  EXPECT_TRUE(OpensWhole(root.Greylist()));
  Contents after = root.Contents(root.Greylist());
  after.erase(Z("192.0.2.9,s@x,new"));
  EXPECT_EQ(after.size(), before.size());
  EXPECT_TRUE(after == before);
  EXPECT_EQ(root.Check("192.0.2.9", "s@x", {"new"}).err, "");
}

// Rubbish over the directory and over one bucket in use as well: the
// records of every other bucket are recovered with their latest values;
// those of the lost bucket come back only from an older copy of it that
// still lies in the file, and the line says that a bucket was lost.
TEST(LostDirectory, ABucketLostWithItIsReportedAndNoOtherRecordSuffers) {
  DataRoot root;
  const Contents before = GrownAndChurned(root.Greylist(), 20000);
  const Contents planted = ManyRecords(20000);
  const std::string bytes = ReadBytes(root.Greylist());
  const auto header = HeaderOf(root.Greylist());
  std::vector<std::int64_t> dir(header.DirEntries());
  std::memcpy(dir.data(), bytes.data() + header.dir, header.dir_size);
  const std::int64_t lost_bucket = dir[dir.size() / 2];
  const auto in_lost_bucket = [&](const std::string& key) {
    return dir[dova::gdbm_layout::DirIndex(dova::gdbm_layout::Hash(key), header.dir_bits)] ==
           lost_bucket;
  };
  Overwrite(root.Greylist(), header.dir, std::string(header.dir_size, 'Z'));
  Overwrite(root.Greylist(), lost_bucket, std::string(header.bucket_size, 'Z'));

  auto r = root.Check("192.0.2.9", "s@x", {"new"});
  EXPECT_EQ(r.exit_code, 2) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_NE(r.err.find(" lost_buckets=1 kept='"), std::string::npos) << r.err;
  Contents after = root.Contents(root.Greylist());
  after.erase(Z("192.0.2.9,s@x,new"));
  std::size_t others = 0;
  for (const auto& [key, value] : before) {
    if (in_lost_bucket(key)) continue;
    ++others;
    EXPECT_EQ(after.count(key) ? after.at(key) : "(missing)", value);
  }
  EXPECT_GT(others, before.size() * 9 / 10);
  // A record from an older copy of the lost bucket is one that was stored.
  for (const auto& [key, value] : after) {
    if (!in_lost_bucket(key)) continue;
    EXPECT_TRUE((before.count(key) && before.at(key) == value) || planted.at(key) == value);
  }
}

// A file cut short before its directory, which gdbm moved to the end of
// the file when it last doubled it: every record of the buckets and data
// left before the cut is recovered, where nothing was before.
TEST(LostDirectory, ACutBeforeTheDirectoryKeepsTheBucketsBeforeIt) {
  DataRoot root;
  const Contents before = ManyRecords(3000);
  {
    GDBM_FILE dbf = gdbm_open(root.Greylist().c_str(), 512, GDBM_NEWDB | GDBM_NOLOCK | GDBM_NOMMAP,
                              0664, nullptr);
    for (const auto& [key, value] : before) {
      const datum k{const_cast<char*>(key.data()), static_cast<int>(key.size())};
      const datum v{const_cast<char*>(value.data()), static_cast<int>(value.size())};
      ASSERT_EQ(gdbm_store(dbf, k, v, GDBM_REPLACE), 0);
    }
    gdbm_close(dbf);
  }
  const auto header = HeaderOf(root.Greylist());
  ASSERT_GT(header.dir, 4 * std::int64_t{header.block_size});  // moved as it doubled
  fs::resize_file(root.Greylist(), static_cast<std::uintmax_t>(header.dir));
  const std::string damaged = ReadBytes(root.Greylist());

  auto r = root.Check("192.0.2.9", "s@x", {"new"});
  EXPECT_EQ(r.exit_code, 2) << r.err;
  EXPECT_EQ(r.err.rfind("recovered damaged DB file: file='" + root.Greylist() + "' keys=", 0), 0u)
      << r.err;
  EXPECT_EQ(ReadBytes(KeptCopy(r.err)), damaged);
  Contents after = root.Contents(root.Greylist());
  after.erase(Z("192.0.2.9,s@x,new"));
  // A third of the file lies before the directory; the buckets there hold
  // what was stored early (537 of the 3000 records when this was written).
  EXPECT_GT(after.size(), before.size() / 10);
  for (const auto& [key, value] : after) EXPECT_EQ(before.at(key), value);
  EXPECT_EQ(r.err.find(" keys=" + std::to_string(after.size()) + " "), r.err.find(" keys="));
}

// ---- damage met in the middle of a cleanup's walk

// A record in the middle of the file that the walk meets after it has
// already counted some lame ones: the walk starts again on the mended
// file, and no triplet is tallied twice.
TEST(CleanupWalkOnDamage, MendsAndWalksAgainCountingEachTripletOnce) {
  DataRoot root;
  Contents records = ManyRecords(600, "192.0.2.10");
  const std::int64_t t = Now() - 40000;
  for (int i = 0; i < 60; ++i)
    records[Z("192.0.2." + std::to_string(20 + i % 3) + ",s@x,lame" + std::to_string(i))] =
        Z(GreyText(t, t, 0, 1));
  root.PlantAll(root.Greylist(), records);

  // The key of the record read halfway through the file gets a wrong byte.
  std::string victim_key;
  std::int64_t victim_at = 0;
  {
#ifdef _WIN32
    const int fd = _open(root.Greylist().c_str(), _O_RDONLY | _O_BINARY);
#else
    const int fd = open(root.Greylist().c_str(), O_RDONLY);
#endif
    std::optional<dova::StoredRecords> found;
    ASSERT_EQ(dova::StoredRecords::Locate(fd, dova::StoredRecords::Mode::kStrict, found),
              dova::StoredRecords::Outcome::kRead);
    std::vector<std::string> keys;
    found->ReadAll(
        [&](std::size_t, std::string_view key, std::string_view) { keys.emplace_back(key); });
    const auto order = found->TakeKeptInFileOrder();
    for (std::size_t i = order.size() / 2; i < order.size(); ++i) {
      if (keys[i].find(",lame") != std::string::npos) continue;
      victim_key = keys[i];
      victim_at = order[i].data;
      break;
    }
#ifdef _WIN32
    _close(fd);
#else
    close(fd);
#endif
  }
  ASSERT_FALSE(victim_key.empty());
  Overwrite(root.Greylist(), victim_at, "#");

  auto r = root.Cleanup();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err.rfind("recovered damaged DB file: file='" + root.Greylist() + "' keys=" +
                            std::to_string(records.size() - 1) + " lost_keys=1 lost_buckets=0",
                        0),
            0u)
      << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  const Contents lame = root.Contents(root.Lame());
  ASSERT_EQ(lame.size(), 3u);
  for (const auto& [key, value] : lame)
    EXPECT_EQ(dova::ParseLameRecord(dova::StoredText(value))->cnt, 20) << key;
  const Contents grey = root.Contents(root.Greylist());
  EXPECT_EQ(grey.size(), 599u);
  EXPECT_EQ(grey.count(victim_key), 0u);
}

// ---- a file torn by a power cut

// Seconds since 1970 at which no system now running started.
const std::string kOtherBootMark =
    "dova-store whole    boot=1000 id=00000000-0000-0000-0000-000000000000";

void MarkWrittenBeforeARestart(const std::string& db_path) {
  std::string mark = kOtherBootMark;
  mark.resize(95, ' ');
  testing_support::WriteFile(db_path + ".lock", mark + "\n");
}

TEST(PowerCut, TheFirstRunAfterARestartMendsTheFile) {
  DataRoot root;
  const Contents records = ManyRecords(500);
  root.PlantAll(root.Greylist(), records);
  MarkWrittenBeforeARestart(root.Greylist());
  auto r = root.Check("192.0.2.9", "s@x", {"new"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err, "mended DB file after a restart of the system: file='" + root.Greylist() +
                       "' keys=500" QELMO_EOL);
  Contents after = root.Contents(root.Greylist());
  after.erase(Z("192.0.2.9,s@x,new"));
  EXPECT_EQ(after, records);
  EXPECT_EQ(root.Check("192.0.2.9", "s@x", {"new"}).err, "");
}

// Pages the kernel had written back and pages it had not, in any mix,
// with the lock file as `leave_mark` leaves it: the file is mended, every
// record left is one that was stored, and whatever the mix lost is still
// in the copy kept aside.
void ExpectEveryMixOfOldAndNewBlocksHeals(void (*leave_mark)(const std::string& db_path)) {
  DataRoot root;
  const Contents seeds = ManyRecords(2000);
  root.PlantAll(root.Greylist(), seeds);
  const std::string old_bytes = ReadBytes(root.Greylist());
  std::vector<std::string> rcpts;
  for (int i = 0; i < 300; ++i) rcpts.push_back("later" + std::to_string(i));
  for (int i = 0; i < 300; i += 50)
    ASSERT_EQ(root.Check("192.0.2.9", "s@x", {rcpts.begin() + i, rcpts.begin() + i + 50}).exit_code,
              2);
  std::vector<std::string> seen_again;
  for (int i = 0; i < 2000; i += 7) seen_again.push_back("r" + std::to_string(i));
  ASSERT_EQ(root.Check("192.0.2.9", "s@x", seen_again).exit_code, 0);
  const std::string new_bytes = ReadBytes(root.Greylist());
  const Contents newer = root.Contents(root.Greylist());

  std::mt19937 random(12345);
  const std::size_t page = 4096;
  for (int mix = 0; mix < 12; ++mix) {
    DataRoot torn;
    std::string bytes = mix % 2 ? new_bytes : old_bytes;
    bytes.resize(mix % 4 == 0 ? old_bytes.size() : new_bytes.size());
    // A tenth, half or nine tenths of the pages written back.
    const unsigned written_back = std::vector<unsigned>{1, 5, 9}[mix % 3];
    for (std::size_t at = 0; at < bytes.size(); at += page) {
      const std::string& from = random() % 10 < written_back ? new_bytes : old_bytes;
      if (at < from.size()) bytes.replace(at, std::min(page, from.size() - at), from, at, page);
    }
    testing_support::WriteFile(torn.Greylist(), bytes);
    leave_mark(torn.Greylist());

    auto r = torn.Check("192.0.2.9", "s@x", {"after"});
    EXPECT_EQ(r.exit_code, 2) << "mix " << mix << ": " << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.err.find("gdbm fatal"), std::string::npos) << r.err;
    EXPECT_TRUE(OpensWhole(torn.Greylist())) << "mix " << mix;
    Contents after = torn.Contents(torn.Greylist());
    after.erase(Z("192.0.2.9,s@x,after"));
    bool missing = false;
    for (const auto& [key, value] : seeds) missing |= !after.count(key);
    for (const auto& [key, value] : after) {
      const bool stored = (seeds.count(key) && seeds.at(key) == value) ||
                          (newer.count(key) && newer.at(key) == value);
      EXPECT_TRUE(stored) << "mix " << mix << ": a record nobody stored";
    }
    if (missing) {
      EXPECT_EQ(ReadBytes(KeptCopy(r.err)), bytes) << "mix " << mix << ": " << r.err;
    }
    EXPECT_EQ(torn.Check("192.0.2.9", "s@x", {"after"}).err, "") << "mix " << mix;
  }
}

// ---- files gdbm 1.23 refuses or an older gdbm left short

// New records crowding into one bucket make gdbm split it again and
// again; the directory it doubles can end the file, and gdbm 1.23 then
// refuses a file it wrote itself. A run leaves a file gdbm opens.
TEST(FileEnd, ARunThatDoublesTheDirectoryLeavesAFileGdbmOpens) {
  DataRoot root;
  const CrowdedBucket crowd = CrowdOneBucket("192.0.2.7", "s@x", Now() - 100000);
  SeedWithGdbm(root.Greylist(), crowd.seeds, CrowdedBucket::kBlockSize);
  const auto dir_bits = HeaderOf(root.Greylist()).dir_bits;
  Contents added;
  for (const std::string& rcpt : crowd.added)
    added[Z("192.0.2.7,s@x," + rcpt)] = Z(GreyText(Now(), Now(), 0, 1));
  DataRoot by_gdbm;
  ASSERT_TRUE(GdbmAloneLeavesAFileItRefuses(root.Greylist(), added, by_gdbm.Greylist()));

  auto r = root.Check("192.0.2.7", "s@x", crowd.added);
  EXPECT_EQ(r.exit_code, 2) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_GT(HeaderOf(root.Greylist()).dir_bits, dir_bits);
  EXPECT_TRUE(OpensWhole(root.Greylist()));
#ifndef _WIN32
  auto count = testing_support::RunProcess({"/usr/bin/gdbmtool", "-r", root.Greylist(), "count"});
  EXPECT_EQ(count.exit_code, 0) << count.err;
  EXPECT_NE(count.out.find(std::to_string(crowd.seeds.size() + added.size())), std::string::npos)
      << count.out;
#endif
  Contents after = root.Contents(root.Greylist());
  EXPECT_EQ(after.size(), crowd.seeds.size() + added.size());
  for (const auto& [key, value] : crowd.seeds) EXPECT_EQ(after[key], value);
  auto next = root.Check("192.0.2.7", "s@x", {crowd.added[0]});
  EXPECT_EQ(next.err, "");
  EXPECT_EQ(ReadGrey(root.Contents(root.Greylist()), "192.0.2.7,s@x," + crowd.added[0])->acnt, 2);

  // The file gdbm alone left is as sound: a run reads it without a word
  // and leaves it as gdbm opens it.
  auto on_gdbms = by_gdbm.Check("192.0.2.7", "s@x", {crowd.added[0]});
  EXPECT_EQ(on_gdbms.exit_code, 2) << on_gdbms.err;
  EXPECT_EQ(on_gdbms.err, "");
  EXPECT_TRUE(OpensWhole(by_gdbm.Greylist()));
  EXPECT_EQ(by_gdbm.Contents(by_gdbm.Greylist()).size(), crowd.seeds.size() + added.size());
}

// gdbm before 1.19 took new blocks without writing them, so a file could
// end before its header says, inside free space. gdbm 1.23 reads it, and
// so does dova: no damage, no copy kept aside.
TEST(FileEnd, AFileAnOlderGdbmLeftShortIsSound) {
  DataRoot root;
  const Contents before = ManyRecords(2000);
  SeedWithGdbm(root.Greylist(), before, 8192);
  // Up to the last byte that is not zero, and one more: a value's zero
  // byte may end the file.
  std::string bytes = ReadBytes(root.Greylist());
  const std::size_t written = bytes.find_last_not_of('\0') + 2;
  ASSERT_LT(written, bytes.size());
  ASSERT_EQ(HeaderOf(root.Greylist()).next_block, static_cast<std::int64_t>(bytes.size()));
  bytes.resize(written);
  testing_support::WriteFile(root.Greylist(), bytes);

  auto r = root.Check("192.0.2.9", "s@x", {"r7", "new"});
  EXPECT_EQ(r.exit_code, 2) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(OpensWhole(root.Greylist()));
  for (const auto& name : FolderNames(root.Root()))
    EXPECT_EQ(name.find(".damaged-"), std::string::npos) << name;
  Contents after = root.Contents(root.Greylist());
  EXPECT_EQ(ReadGrey(after, "192.0.2.9,s@x,r7")->mcnt, 2);
  after.erase(Z("192.0.2.9,s@x,r7"));
  after.erase(Z("192.0.2.9,s@x,new"));
  Contents rest = before;
  rest.erase(Z("192.0.2.9,s@x,r7"));
  EXPECT_EQ(after, rest);
  auto cleanup = root.Cleanup();
  EXPECT_EQ(cleanup.exit_code, 0);
  EXPECT_EQ(cleanup.err, "");
}

TEST(PowerCut, AnyMixOfOldAndNewBlocksHeals) {
  ExpectEveryMixOfOldAndNewBlocksHeals(MarkWrittenBeforeARestart);
}

// A lock file whose mark cannot be read may hide any change: a power cut
// that lost the mark's own page, or rubbish over it. It counts as a run
// left in the middle of a change.
struct UnreadableMark {
  const char* name;
  std::string text;
};

void PrintTo(const UnreadableMark& mark, std::ostream* out) { *out << mark.name; }

class PowerCutMark : public ::testing::TestWithParam<UnreadableMark> {};

TEST_P(PowerCutMark, AnUnreadableMarkCountsAsChanging) {
  static std::string text;
  text = GetParam().text;
  ExpectEveryMixOfOldAndNewBlocksHeals(
      [](const std::string& db_path) { testing_support::WriteFile(db_path + ".lock", text); });
}

INSTANTIATE_TEST_SUITE_P(Marks, PowerCutMark,
                         ::testing::Values(UnreadableMark{"Zeros", std::string(96, '\0')},
                                           UnreadableMark{"Rubbish", std::string(96, 'Z')},
                                           UnreadableMark{"CutShort", kOtherBootMark.substr(0, 24)},
                                           UnreadableMark{"OneByte", "d"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- another gdbm program holding the file

TEST(ForeignWriter, IsWaitedForAndKeptOut) {
  DataRoot root;
  ASSERT_EQ(root.Check("192.0.2.9", "s@x", {"first"}).exit_code, 2);
  // gdbm's own lock, as gdbmtool opening the file for writing takes it.
  GDBM_FILE holder = gdbm_open(root.Greylist().c_str(), 0, GDBM_WRITER, 0, nullptr);
  ASSERT_NE(holder, nullptr);
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    gdbm_close(holder);
  });
  const auto start = std::chrono::steady_clock::now();
  auto r = root.Check("192.0.2.9", "s@x", {"first"});
  const auto waited = std::chrono::steady_clock::now() - start;
  release.join();
  EXPECT_EQ(r.exit_code, 2) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_GE(waited, std::chrono::milliseconds(1000));
  EXPECT_EQ(ReadGrey(root.Contents(root.Greylist()), "192.0.2.9,s@x,first")->acnt, 2);

  // Held for longer than a run waits: the run gives up, and says why.
  holder = gdbm_open(root.Greylist().c_str(), 0, GDBM_WRITER, 0, nullptr);
  ASSERT_NE(holder, nullptr);
  auto refused = root.Check("192.0.2.9", "s@x", {"first"});
  gdbm_close(holder);
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.err, "DB file held by another program: file='" + root.Greylist() +
                             "'" QELMO_EOL "unable to open DB file: file='" + root.Greylist() +
                             "'" QELMO_EOL);

  // And while dova has the file, another gdbm program cannot write it.
  {
    auto db = dova::Database::Open(root.Greylist());
    ASSERT_TRUE(db);
    EXPECT_EQ(gdbm_open(root.Greylist().c_str(), 0, GDBM_WRITER, 0, nullptr), nullptr);
    EXPECT_EQ(gdbm_errno, GDBM_CANT_BE_WRITER);
  }
}

}  // namespace
