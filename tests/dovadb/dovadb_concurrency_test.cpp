// A listing of a large database while check runs go on. From the files,
// the listing reads a copy taken under the lock in one short step, so it
// is whole and consistent, and check runs wait for it only while the copy
// is made. From the shared store it asks for a slice of records at a time
// while check runs add theirs: every record there throughout is listed
// exactly once.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <future>
#include <iostream>
#include <optional>
#include <set>
#include <thread>

#ifndef _WIN32
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "db_lock.h"
#include "dovadb_harness.h"
#include "records.h"

namespace {

using namespace dovadb_test;
using Clock = std::chrono::steady_clock;

constexpr int kLarge = 100000;
// Enough for a listing to outgrow its output pipe and its own buffer.
constexpr int kOverPipe = 5000;

std::string PlantedRecipient(int i) { return "r" + std::to_string(i) + "@example.net"; }

// Records as dova writes them, for clients in 10.0.0.0/8.
void PlantMany(const Installation& in, int count) {
  const std::int64_t now = std::time(nullptr);
  const std::string record = dova::FormatGreylistRecord({now, now, 0, 1});
  std::map<std::string, std::string> records;
  for (int i = 0; i < count; ++i) {
    const std::string client = "10." + std::to_string(i >> 16) + "." +
                               std::to_string((i >> 8) & 255) + "." + std::to_string(i & 255);
    records[client + ",sender@example.org," + PlantedRecipient(i)] = record;
  }
  in.Plant("dova.dbm", records);
}

double Millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Times one check run of a triplet never seen before.
double TimedCheck(const Installation& in, int n) {
  const auto start = Clock::now();
  const auto r = in.Check("192.0.2.1", "s@example.org", {"c" + std::to_string(n) + "@x"});
  EXPECT_EQ(r.exit_code, kRejected) << r.err;
  return Millis(Clock::now() - start);
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// Each planted record appears exactly once, and no line twice.
void ExpectWholeListing(const std::string& csv, int planted_count) {
  const auto lines = SplitLines(csv);
  ASSERT_FALSE(lines.empty());
  std::set<std::string> keys;
  int planted = 0;
  for (size_t i = 1; i < lines.size(); ++i) {
    const auto fields = CsvFields(lines[i]);
    ASSERT_EQ(fields.size(), 11u) << lines[i];
    EXPECT_TRUE(keys.insert(fields[0] + "," + fields[1] + "," + fields[2]).second) << lines[i];
    if (fields[1] == "sender@example.org") ++planted;
  }
  EXPECT_EQ(planted, planted_count);
}

TEST(DovadbConcurrency, ChecksGoOnWhileALargeDatabaseIsListed) {
  Installation in;
  PlantMany(in, kLarge);
  int n = 0;
  std::vector<double> alone;
  for (int i = 0; i < 5; ++i) alone.push_back(TimedCheck(in, n++));

  std::atomic<bool> listing{true};
  testing_support::ProcessResult listed;
  Clock::duration listing_time{};
  std::thread lister([&] {
    const auto start = Clock::now();
    listed = in.Dovadb({"list", "--csv"});
    listing_time = Clock::now() - start;
    listing = false;
  });
  std::vector<double> during;
  while (listing) during.push_back(TimedCheck(in, n++));
  lister.join();

  ASSERT_EQ(listed.exit_code, 0) << listed.err;
  ExpectWholeListing(listed.out, kLarge);
  ASSERT_FALSE(during.empty());
  const double longest = *std::max_element(during.begin(), during.end());
  std::cout << "listing of " << kLarge << " records: " << Millis(listing_time) << " ms; "
            << during.size() << " check runs meanwhile, longest " << longest
            << " ms; a check run alone: median " << Median(alone) << " ms\n";
  RecordProperty("listing_ms", static_cast<int>(Millis(listing_time)));
  RecordProperty("checks_during_listing", static_cast<int>(during.size()));
  RecordProperty("longest_check_ms", static_cast<int>(longest));
  RecordProperty("check_alone_median_ms", static_cast<int>(Median(alone)));
}

// Every command waits while a check run holds the lock: the writing ones
// change the file only under it, the reading ones read or copy it whole.
TEST(DovadbConcurrency, EveryCommandWaitsForTheLockOfACheckRun) {
  Installation in;
  if (in.OnStore()) GTEST_SKIP() << "the shared store has no lock: check runs never wait for it";
  ASSERT_EQ(in.Check("192.0.2.1", "a@x", {"r@x"}).exit_code, kRejected);
  const std::vector<std::string> triplet = {"--raddr", "192.0.2.1", "--sender",
                                            "a@x",     "--rcpt",    "r@x"};
  for (const char* command : {"list", "stats", "explain", "pass", "delete"}) {
    std::vector<std::string> args{command};
    if (args[0] != "list" && args[0] != "stats")
      args.insert(args.end(), triplet.begin(), triplet.end());
    std::future<testing_support::ProcessResult> run;
    {
      std::optional<dova::DbLock> lock = dova::DbLock::Acquire(in.Path("dova.dbm"));
      ASSERT_TRUE(lock);
      run = std::async(std::launch::async, [&] { return in.Dovadb(args); });
      EXPECT_EQ(run.wait_for(std::chrono::seconds(1)), std::future_status::timeout)
          << command << " went on while a check run held the lock";
    }
    const auto r = run.get();
    EXPECT_EQ(r.exit_code, 0) << command << ": " << r.err;
  }
  EXPECT_EQ(in.ListJson().size(), 0u);  // the last command deleted the triplet
}

#ifndef _WIN32
// dovadb with its standard output read at the test's own pace, as a pager
// reads it.
class PausedListing {
 public:
  PausedListing(const Installation& in, const std::vector<std::string>& args) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    read_end_ = fds[0];
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    std::vector<std::string> argv{in.Path(kDovadb)};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw;
    for (auto& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0].c_str(), &actions, nullptr, raw.data(), environ) != 0)
      throw std::runtime_error("spawn");
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
  }
  ~PausedListing() {
    if (read_end_ >= 0) close(read_end_);
  }
  // Blocks until some output came.
  std::string ReadSome() {
    char buffer[4096];
    const ssize_t n = read(read_end_, buffer, sizeof buffer);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
  }
  std::string ReadRest() {
    std::string rest;
    for (std::string piece; !(piece = ReadSome()).empty();) rest += piece;
    return rest;
  }
  int Wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int read_end_ = -1;
};

// Whatever the reader of the listing does, check runs are not held up:
// with the listing stopped half way, blocked on its full output pipe,
// check runs still finish.
TEST(DovadbConcurrency, AListingHeldUpByItsReaderHoldsNoLock) {
  Installation in;
  PlantMany(in, kOverPipe);
  PausedListing listing(in, {"list", "--csv"});
  std::string csv = listing.ReadSome();
  ASSERT_FALSE(csv.empty());
  auto checks = std::async(std::launch::async, [&] {
    for (int i = 0; i < 3; ++i) TimedCheck(in, i);
  });
  const bool finished = checks.wait_for(std::chrono::seconds(120)) == std::future_status::ready;
  EXPECT_TRUE(finished) << "check runs waited for a listing that was not reading the database";
  csv += listing.ReadRest();
  checks.wait();
  EXPECT_EQ(listing.Wait(), 0);
  ExpectWholeListing(csv, kOverPipe);
}
#endif

}  // namespace
