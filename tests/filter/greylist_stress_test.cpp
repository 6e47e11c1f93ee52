// dova among many runs of itself, under kills and I/O failures: the
// database stays whole, every run that finishes is counted, and a damaged
// file heals.
#include <gtest/gtest.h>

#include <gdbm.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <latch>
#include <random>
#include <thread>

#include "background_posix.h"
#include "db_lock.h"
#include "dova_harness.h"
#include "lock_waiters.h"
#include "records.h"

namespace {

using namespace greylist_testing;

// A dova run started in the background, its standard error kept in a file, so that
// the test can kill it at a moment of its choosing.
class Child {
 public:
  Child(const std::vector<std::string>& args, const std::string& err_path)
      : pid_(testing_support::StartInBackground(args,
                                                {.error_file = err_path, .report_file = ""})) {}
  void Kill() const {
    if (pid_ > 0) kill(pid_, SIGKILL);
  }
  bool Running() const {
    int status = 0;
    return pid_ > 0 && waitpid(pid_, &status, WNOHANG) == 0;
  }
  // The exit code, or -signal when it was killed.
  int Wait() const {
    int status = 0;
    if (pid_ <= 0 || waitpid(pid_, &status, 0) != pid_) return -1000;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  }

 private:
  pid_t pid_ = -1;
};

std::vector<std::string> CheckArgs(const DataRoot& root, const std::string& raddr,
                                   const std::vector<std::string>& recipients) {
  std::vector<std::string> args = {DOVA_PATH, "--cfg",    root.Cfg(), "--raddr",
                                   raddr,     "--sender", "s@x"};
  for (const auto& r : recipients) {
    args.push_back("--rcpt");
    args.push_back(r);
  }
  return args;
}

// Stores many records in one open, under dova's lock.
void PlantMany(const DataRoot& root, const std::string& prefix, int count, std::int64_t mtime) {
  std::map<std::string, std::string> records;
  for (int i = 0; i < count; ++i)
    records[Z(prefix + std::to_string(i))] = Z(GreyText(mtime, mtime, 1, 1));
  root.PlantAll(root.Greylist(), records);
}

bool OpensClean(const std::string& path) {
  GDBM_FILE dbf = gdbm_open(path.c_str(), 0, GDBM_READER | GDBM_NOLOCK, 0, nullptr);
  if (!dbf) return false;
  gdbm_count_t count = 0;
  bool clean = !gdbm_needs_recovery(dbf) && gdbm_count(dbf, &count) == 0;
  gdbm_close(dbf);
  return clean;
}

// Cleanup runs that keep deleting and reorganising other records while
// `running` holds.
void CleanupLoop(const DataRoot& root, const std::atomic<bool>& running, int* runs, int* failures) {
  const std::int64_t expired = Now() - 4000000;
  while (running) {
    PlantMany(root, "198.51.100.1,old,", 20, expired);
    auto r = root.Cleanup();
    ++*runs;
    if (r.exit_code != 0) ++*failures;
  }
}

TEST(GreylistStress, SimultaneousRunsOfOneNewTripletAllCount) {
  constexpr int kRuns = 120;
  DataRoot root;
  PlantMany(root, "198.51.100.1,seed,", 50, Now());
  std::atomic<bool> running{true};
  int cleanups = 0, cleanup_failures = 0;
  std::thread cleaner(CleanupLoop, std::cref(root), std::cref(running), &cleanups,
                      &cleanup_failures);
  std::latch start(kRuns);
  std::vector<int> codes(kRuns, -1);
  std::vector<std::thread> runs;
  for (int i = 0; i < kRuns; ++i) {
    runs.emplace_back([&, i] {
      start.arrive_and_wait();
      codes[i] = root.Check("192.0.2.50", "s@x", {"same@x"}).exit_code;
    });
  }
  for (auto& t : runs) t.join();
  running = false;
  cleaner.join();

  for (int i = 0; i < kRuns; ++i) EXPECT_EQ(codes[i], 2) << "run " << i;
  EXPECT_GE(cleanups, 1);
  EXPECT_EQ(cleanup_failures, 0);
  auto contents = root.Contents(root.Greylist());
  int matching = 0;
  for (const auto& [key, value] : contents) matching += key.rfind("192.0.2.50,", 0) == 0;
  EXPECT_EQ(matching, 1);
  auto record = ReadGrey(contents, "192.0.2.50,s@x,same@x");
  ASSERT_TRUE(record);
  EXPECT_EQ(record->acnt, kRuns);
  EXPECT_EQ(record->mcnt, 0);
  EXPECT_EQ(contents.count(Z("198.51.100.1,seed,0")), 1u);
  EXPECT_TRUE(OpensClean(root.Greylist()));
}

// Runs killed at random moments while they write. Whatever a kill does to
// the file, the runs after it must work; what it may lose is counted.
TEST(GreylistStress, KilledRunsLeaveAWorkingDatabase) {
  constexpr int kRuns = 160;
  constexpr int kSeeds = 2000;
  constexpr int kRecipients = 120;  // long enough in the lock to be killed there
  DataRoot root;
  PlantMany(root, "198.51.100.2,seed,", kSeeds, Now());
  std::atomic<bool> running{true};
  int cleanups = 0, cleanup_failures = 0;
  std::thread cleaner(CleanupLoop, std::cref(root), std::cref(running), &cleanups,
                      &cleanup_failures);
  // Kills land anywhere from the start to a little past a normal run's end.
  auto timed_start = std::chrono::steady_clock::now();
  std::vector<std::string> timing;
  for (int r = 0; r < kRecipients; ++r) timing.push_back("t" + std::to_string(r));
  ASSERT_EQ(root.Check("192.0.2.62", "s@x", timing).exit_code, 2);
  const auto run_us = std::chrono::duration_cast<std::chrono::microseconds>(
                          std::chrono::steady_clock::now() - timed_start)
                          .count();
  std::mt19937 random(std::random_device{}());
  std::vector<int> codes(kRuns);
  std::vector<std::thread> waves;
  std::mutex random_lock;
  for (int wave = 0; wave < kRuns / 16; ++wave) {
    for (int i = wave * 16; i < (wave + 1) * 16; ++i) {
      std::vector<std::string> recipients;
      for (int r = 0; r < kRecipients; ++r)
        recipients.push_back("r" + std::to_string(i) + "-" + std::to_string(r));
      waves.emplace_back([&, i, recipients] {
        Child child(CheckArgs(root, "192.0.2.60", recipients),
                    root.Root() + "/err" + std::to_string(i));
        int delay_us;
        bool kill;
        {
          std::lock_guard<std::mutex> hold(random_lock);
          kill = random() % 2 == 0;
          delay_us = static_cast<int>(random() % (run_us * 3 / 2 + 1));
        }
        if (kill) {
          std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
          child.Kill();
        }
        codes[i] = child.Wait();
      });
    }
    for (auto& t : waves) t.join();
    waves.clear();
  }
  running = false;
  cleaner.join();

  // Every run that was not killed decided normally; so does every run now.
  int killed = 0;
  for (int i = 0; i < kRuns; ++i) {
    if (codes[i] == -SIGKILL) {
      ++killed;
      continue;
    }
    EXPECT_EQ(codes[i], 2) << "run " << i;
  }
  for (int i = 0; i < 8; ++i) {
    auto after = root.Check("192.0.2.61", "s@x", {"after" + std::to_string(i)});
    EXPECT_EQ(after.exit_code, 2) << after.err;
  }
  EXPECT_EQ(cleanup_failures, 0);
  EXPECT_TRUE(OpensClean(root.Greylist()));

  auto contents = root.Contents(root.Greylist());
  int recovered = 0;
  for (int i = 0; i < kRuns; ++i) {
    std::string err = testing_support::ReadFile(root.Root() + "/err" + std::to_string(i));
    recovered += err.find("recovered damaged DB file") != std::string::npos;
  }
  int lost_seeds = 0, lost_finished = 0;
  for (int s = 0; s < kSeeds; ++s)
    lost_seeds += contents.count(Z("198.51.100.2,seed," + std::to_string(s))) == 0;
  for (int i = 0; i < kRuns; ++i) {
    if (codes[i] != 2) continue;
    for (int r = 0; r < kRecipients; ++r)
      lost_finished +=
          !ReadGrey(contents, "192.0.2.60,s@x,r" + std::to_string(i) + "-" + std::to_string(r));
  }
  std::printf(
      "killed %d of %d runs (run %lld us); %d recoveries; lost %d of %d seed records "
      "and %d records of finished runs; %d cleanups\n",
      killed, kRuns, static_cast<long long>(run_us), recovered, lost_seeds, kSeeds, lost_finished,
      cleanups);
  RecordProperty("recoveries", recovered);
  RecordProperty("killed", killed);
  RecordProperty("lost_seeds", lost_seeds);
  RecordProperty("lost_finished", lost_finished);
}

// A run that finds the database in use waits for it, whatever holds it
// and for however long, and then works on what it finds.
TEST(GreylistStress, CheckRunWaitsWhileTheDatabaseIsHeld) {
  DataRoot root;
  ASSERT_EQ(root.Check("192.0.2.90", "s@x", {"r"}).exit_code, 2);
  std::string err_path = root.Root() + "/err";
  std::optional<Child> child;
  {
    auto held = dova::DbLock::Acquire(root.Greylist());
    ASSERT_TRUE(held);
    // Written while the lock is held, as a cleanup run would.
    GDBM_FILE dbf = gdbm_open(root.Greylist().c_str(), 0, GDBM_WRITER | GDBM_NOLOCK, 0, nullptr);
    ASSERT_TRUE(dbf);
    std::string key = Z("192.0.2.90,s@x,r"), value = Z(GreyText(1000, 1000, 0, 1));
    ASSERT_EQ(gdbm_store(dbf, datum{key.data(), int(key.size())},
                         datum{value.data(), int(value.size())}, GDBM_REPLACE),
              0);
    gdbm_close(dbf);
    child.emplace(CheckArgs(root, "192.0.2.90", {"r"}), err_path);
    EXPECT_TRUE(testing_support::WaitForLockWaiter(root.Greylist() + ".lock"));
    EXPECT_TRUE(child->Running());
  }
  EXPECT_EQ(child->Wait(), 0);  // sees the record written while it waited
  EXPECT_EQ(testing_support::ReadFile(err_path), "");
  EXPECT_EQ(ReadGrey(root.Contents(root.Greylist()), "192.0.2.90,s@x,r")->mcnt, 1);
}

// A write the system refuses (here: beyond the file size limit) is fatal
// for gdbm; the run ends with 1 after gdbm's reason, and the next run works.
TEST(GreylistStress, FatalWriteErrorEndsTheRunWithExitCodeOne) {
  DataRoot root;
  ASSERT_EQ(root.Check("192.0.2.80", "s@x", {"first"}).exit_code, 2);
  std::string command = "ulimit -f 64; trap '' XFSZ; exec \"$0\" \"$@\"";
  std::vector<std::string> argv = {"/bin/sh",  "-c",      command,      DOVA_PATH,  "--cfg",
                                   root.Cfg(), "--raddr", "192.0.2.80", "--generr", "9"};
  for (int i = 0; i < 400; ++i) {
    argv.push_back("--rcpt");
    argv.push_back("recipient-" + std::to_string(i) + "-with-a-rather-long-name@example.org");
  }
  auto r = testing_support::RunProcess(argv);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err.rfind("gdbm fatal: ", 0), 0u) << r.err;
  EXPECT_EQ(r.out, "");
  auto next = root.Check("192.0.2.80", "s@x", {"first"});
  EXPECT_EQ(next.exit_code, 2) << next.err;
  EXPECT_EQ(ReadGrey(root.Contents(root.Greylist()), "192.0.2.80,s@x,first")->acnt, 2);
}

}  // namespace
