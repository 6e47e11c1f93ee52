// The real dova on what only a POSIX system can put in its way: files
// that are not files, links, owners and permissions, and a lock file
// replaced under a waiting run. Runs of another account go through
// setpriv as the unprivileged user nobody.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "db_lock.h"
#include "dova_harness.h"
#include "lock_waiters.h"

namespace {

using namespace greylist_testing;
namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;
const char* const kSetpriv = "/usr/bin/setpriv";

std::vector<std::string> FolderNames(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Runs of another account need the superuser to set the scene up.
bool CanRunAsNobody() { return geteuid() == 0 && access(kSetpriv, X_OK) == 0; }

testing_support::ProcessResult AsNobody(const std::vector<std::string>& dova_args) {
  std::vector<std::string> argv = {kSetpriv, "--reuid=65534", "--regid=65534", "--clear-groups",
                                   DOVA_PATH};
  argv.insert(argv.end(), dova_args.begin(), dova_args.end());
  return testing_support::RunProcess(argv);
}

std::vector<std::string> CheckArgs(const DataRoot& root, const std::string& rcpt) {
  return {"--cfg", root.Cfg(), "--raddr", "192.0.2.5", "--sender", "s", "--rcpt", rcpt};
}

void GiveToNobody(const std::string& path, mode_t mode) {
  ASSERT_EQ(chown(path.c_str(), kNobody, kNogroup), 0) << path;
  ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

// ---- a database that is not a regular file

struct NotAFile {
  const char* name;
  void (*make)(const std::string& path);
};

class NonRegularDatabase : public ::testing::TestWithParam<NotAFile> {};

TEST_P(NonRegularDatabase, IsRefusedAndNothingIsLeftBehind) {
  DataRoot root;
  GetParam().make(root.Greylist());
  const std::string refused = "unable to open DB file: file='" + root.Greylist() + "'\n";
  auto check = root.Check("192.0.2.5", "s", {"r"});
  EXPECT_EQ(check.exit_code, 1);
  EXPECT_EQ(check.err, refused);
  auto cleanup = root.Cleanup();
  EXPECT_EQ(cleanup.exit_code, 1);
  EXPECT_EQ(cleanup.err, refused);
  EXPECT_EQ(FolderNames(root.Root()),
            (std::vector<std::string>{"dova.dbm", "dova.dbm.lock", "test.conf"}));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, NonRegularDatabase,
    ::testing::Values(
        NotAFile{"Fifo", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0664), 0); }},
        NotAFile{"Device", [](const std::string& path) { fs::create_symlink("/dev/null", path); }}),
    [](const auto& info) { return std::string(info.param.name); });

// A database reached through a symbolic link stays reached through it:
// the file it names is replaced, the link is left as it is.
TEST(LinkedDatabase, StaysALinkWhenItsFileIsReplaced) {
  DataRoot root;
  const fs::path store = fs::path(root.Root()) / "store";
  fs::create_directory(store);
  fs::create_symlink("store/real.dbm", root.Greylist());
  ASSERT_EQ(root.Check("192.0.2.5", "s", {"kept"}).exit_code, 2);
  const std::int64_t old = Now() - 4000000;
  root.Plant(root.Greylist(), Z("192.0.2.5,s,gone"), Z(GreyText(old, old, 1, 1)));
  struct stat st_before {};
  ASSERT_EQ(stat((store / "real.dbm").c_str(), &st_before), 0);

  auto r = root.Cleanup();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(fs::is_symlink(root.Greylist()));
  struct stat st_after {};
  ASSERT_EQ(stat((store / "real.dbm").c_str(), &st_after), 0);
  EXPECT_NE(st_after.st_ino, st_before.st_ino);  // compacted into a new file
  EXPECT_EQ(FolderNames(store.string()), (std::vector<std::string>{"real.dbm"}));
  const auto contents = root.Contents(root.Greylist());
  EXPECT_EQ(contents.size(), 1u);
  EXPECT_EQ(contents.count(Z("192.0.2.5,s,kept")), 1u);
}

// ---- the lock

// A cleanup started by the superuser creates the lock file; the mail
// server's own account must still be able to take it.
TEST(LockFile, CreatedByTheSuperuserBelongsToTheDatabasesOwner) {
  if (!CanRunAsNobody()) GTEST_SKIP() << "needs the superuser and setpriv";
  DataRoot root;
  root.Plant(root.Greylist(), Z("x"), Z(GreyText(Now(), Now(), 1, 1)));
  fs::remove(root.Greylist() + ".lock");
  GiveToNobody(root.Greylist(), 0660);
  ASSERT_EQ(root.Cleanup().exit_code, 0);
  struct stat lock {};
  ASSERT_EQ(stat((root.Greylist() + ".lock").c_str(), &lock), 0);
  EXPECT_EQ(lock.st_uid, kNobody);
  EXPECT_EQ(lock.st_gid, kNogroup);
  EXPECT_EQ(lock.st_mode & 0777, 0660u);
  auto r = AsNobody(CheckArgs(root, "r"));
  EXPECT_EQ(r.exit_code, 2) << r.err;
  EXPECT_EQ(r.err, "");
}

// An administrator removes the lock file while a run waits for it, and
// another run takes the new one: the waiting run locks again and waits
// for that one too.
TEST(LockFile, ReplacedWhileARunWaitsIsLockedAgain) {
  DataRoot root;
  ASSERT_EQ(root.Check("192.0.2.5", "s", {"r"}).exit_code, 2);
  std::optional<dova::DbLock> first = dova::DbLock::Acquire(root.Greylist());
  ASSERT_TRUE(first);
  testing_support::ProcessResult waiting;
  std::atomic<bool> done{false};
  std::thread run([&] {
    waiting = root.Check("192.0.2.5", "s", {"r"});
    done = true;
  });
  const std::string lock_file = root.Greylist() + ".lock";
  ASSERT_TRUE(testing_support::WaitForLockWaiter(lock_file));
  fs::remove(lock_file);
  std::optional<dova::DbLock> second = dova::DbLock::Acquire(root.Greylist());
  ASSERT_TRUE(second);
  first.reset();
  // Still waiting, now for the new file: the lock it got was no longer the
  // one under the name.
  ASSERT_TRUE(testing_support::WaitForLockWaiter(lock_file));
  EXPECT_FALSE(done);
  second.reset();
  run.join();
  EXPECT_EQ(waiting.exit_code, 2) << waiting.err;
  EXPECT_EQ(ReadGrey(root.Contents(root.Greylist()), "192.0.2.5,s,r")->acnt, 2);
}

// A data folder nobody may write: no lock file can be made, and nothing
// can be renamed in it either; the database itself is locked.
TEST(ReadOnlyFolder, LocksTheDatabaseItselfAndDeletesInPlace) {
  if (!CanRunAsNobody()) GTEST_SKIP() << "needs the superuser and setpriv";
  DataRoot root;
  const std::int64_t old = Now() - 4000000;
  root.Plant(root.Greylist(), Z("192.0.2.5,s,gone"), Z(GreyText(old, old, 1, 1)));
  fs::remove(root.Greylist() + ".lock");
  GiveToNobody(root.Greylist(), 0664);

  auto check = AsNobody(CheckArgs(root, "r"));
  EXPECT_EQ(check.exit_code, 2) << check.err;
  EXPECT_EQ(check.err, "");
  auto cleanup = AsNobody({"--cfg", root.Cfg(), "--cleanup"});
  EXPECT_EQ(cleanup.exit_code, 0) << cleanup.err;
  EXPECT_FALSE(fs::exists(root.Greylist() + ".lock"));
  const auto contents = root.Contents(root.Greylist());
  EXPECT_EQ(contents.count(Z("192.0.2.5,s,gone")), 0u);
  EXPECT_EQ(ReadGrey(contents, "192.0.2.5,s,r")->acnt, 1);
}

// A cleanup whose walk meets damage that cannot be mended (no new file
// can be written beside it) ends with the general-error code and leaves
// the file as it was.
TEST(ReadOnlyFolder, AWalkThatCannotFinishEndsTheCleanupWithGenerr) {
  if (!CanRunAsNobody()) GTEST_SKIP() << "needs the superuser and setpriv";
  DataRoot root;
  std::map<std::string, std::string> records;
  for (int i = 0; i < 400; ++i)
    records[Z("192.0.2.5,s,r" + std::to_string(i))] = Z(GreyText(Now(), Now(), 1, 1));
  root.PlantAll(root.Greylist(), records);
  int bucket_size = 0;
  const std::int64_t bucket = FirstBucket(root.Greylist(), &bucket_size);
  Overwrite(root.Greylist(), bucket, std::string(bucket_size, 'Z'));
  const std::string bytes = testing_support::ReadFile(root.Greylist());
  GiveToNobody(root.Greylist(), 0664);
  GiveToNobody(root.Greylist() + ".lock", 0664);

  auto r = AsNobody({"--cfg", root.Cfg(), "--cleanup", "--generr", "7"});
  EXPECT_EQ(r.exit_code, 7) << r.err;
  EXPECT_NE(r.err.find("unable to mend DB file: file='" + root.Greylist() + "'"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("unable to walk DB file: file='" + root.Greylist() + "'\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(testing_support::ReadFile(root.Greylist()), bytes);
}

// A check run on a file that only gdbm finds damaged (its header's
// free-space table), which cannot be mended where nothing can be written
// beside it, reports the database as unopenable, as any open that fails.
TEST(ReadOnlyFolder, CheckRunOnAnUnmendableFileReportsTheOpenFailure) {
  if (!CanRunAsNobody()) GTEST_SKIP() << "needs the superuser and setpriv";
  DataRoot root;
  root.Plant(root.Greylist(), Z("192.0.2.5,s,r"), Z(GreyText(Now(), Now(), 1, 1)));
  const std::int32_t too_many = 1 << 20;
  Overwrite(root.Greylist(), 44, std::string(reinterpret_cast<const char*>(&too_many), 4));
  const std::string bytes = testing_support::ReadFile(root.Greylist());
  GiveToNobody(root.Greylist(), 0664);
  GiveToNobody(root.Greylist() + ".lock", 0664);

  auto r = AsNobody({"--cfg", root.Cfg(), "--raddr", "192.0.2.5", "--sender", "s", "--rcpt", "r",
                     "--generr", "7"});
  EXPECT_EQ(r.exit_code, 7) << r.err;
  EXPECT_NE(r.err.find("unable to mend DB file: file='" + root.Greylist() + "'"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("unable to open DB file: file='" + root.Greylist() + "'\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("unable to read DB file"), std::string::npos) << r.err;
  EXPECT_EQ(testing_support::ReadFile(root.Greylist()), bytes);
}

// ---- where the lock file's mark cannot be kept

// How the lock is held for a run of nobody's, as `arrange` leaves the
// files; whether the run can keep the lock file's mark.
struct LockHeld {
  const char* name;
  void (*arrange)(const DataRoot& root);
  bool marks;
};

// The database's syncs in a check run of nobody's that changes it in place.
int SyncsOfTheDatabase(const DataRoot& root) {
  const std::string trace = root.Path("syncs");
  // The leak checker cannot work in a traced process.
  std::vector<std::string> argv = {"/usr/bin/env",
                                   "ASAN_OPTIONS=detect_leaks=0",
                                   "/usr/bin/strace",
                                   "-f",
                                   "-y",
                                   "-qq",
                                   "-e",
                                   "trace=fsync,fdatasync",
                                   "-o",
                                   trace};
  for (const char* arg : {kSetpriv, "--reuid=65534", "--regid=65534", "--clear-groups", DOVA_PATH})
    argv.push_back(arg);
  for (const auto& arg : CheckArgs(root, "new")) argv.push_back(arg);
  const auto r = testing_support::RunProcess(argv);
  EXPECT_EQ(r.exit_code, 2) << r.err;
  EXPECT_EQ(r.err, "");
  int syncs = 0;
  std::istringstream lines(testing_support::ReadFile(trace));
  for (std::string line; std::getline(lines, line);)
    syncs += line.find(root.Greylist() + ">") != std::string::npos;
  return syncs;
}

void PrintTo(const LockHeld& held, std::ostream* out) { *out << held.name; }

class NoMark : public ::testing::TestWithParam<LockHeld> {};

// A run that cannot leave the mark, which has the first run after a
// restart mend what a power cut tore, waits for the disk before it lets
// the database go; one that can leaves that wait to the kernel.
TEST_P(NoMark, ACheckRunThatCannotMarkWaitsForTheDisk) {
  if (!CanRunAsNobody()) GTEST_SKIP() << "needs the superuser and setpriv";
  if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "needs strace";
  DataRoot root;
  root.Plant(root.Greylist(), Z("192.0.2.5,s,old"), Z(GreyText(Now(), Now(), 1, 1)));
  GiveToNobody(root.Greylist(), 0664);
  GetParam().arrange(root);
  const int syncs = SyncsOfTheDatabase(root);
  if (GetParam().marks) {
    EXPECT_EQ(syncs, 0);
  } else {
    EXPECT_GE(syncs, 1);
  }
  EXPECT_EQ(ReadGrey(root.Contents(root.Greylist()), "192.0.2.5,s,new")->acnt, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Locks, NoMark,
    ::testing::Values(
        LockHeld{"OnTheDatabaseInAReadOnlyFolder",
                 [](const DataRoot& root) { fs::remove(root.Greylist() + ".lock"); }, false},
        LockHeld{"OnALockFileOfAnotherAccount",
                 [](const DataRoot& root) {
                   ASSERT_EQ(chmod((root.Greylist() + ".lock").c_str(), 0644), 0);
                 },
                 false},
        LockHeld{"OnItsOwnLockFile",
                 [](const DataRoot& root) { GiveToNobody(root.Greylist() + ".lock", 0664); },
                 true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
