// gdbm as built for Windows, under Wine: records go in and come out byte
// for byte, survive a close and reopen, and the files are the same format
// as those of Linux gdbm, in both directions.
#include <gdbm.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "process.h"  // NativePath
#include "sample_records.h"

namespace {

using testing_support::NativePath;
using Records = std::map<std::string, std::string>;

// A folder of the build tree, so that the Linux program sees the same files.
const std::string kWorkDir = GDBM_WIN_WORK_DIR;

datum Datum(const std::string& s) {
  return datum{const_cast<char*>(s.data()), static_cast<int>(s.size())};
}

Records Samples() {
  auto samples = gdbm_samples::Records();
  return Records(samples.begin(), samples.end());
}

class Db {
 public:
  Db(const std::string& path, int flags)
      : db_(gdbm_open(path.c_str(), 4096, flags, 0664, nullptr)) {}
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;
  ~Db() { Close(); }
  GDBM_FILE get() const { return db_; }
  int Close() {
    int rc = db_ ? gdbm_close(db_) : 0;
    db_ = nullptr;
    return rc;
  }

 private:
  GDBM_FILE db_;
};

void Store(const Db& db, const Records& records) {
  for (const auto& [key, value] : records)
    ASSERT_EQ(gdbm_store(db.get(), Datum(key), Datum(value), GDBM_REPLACE), 0);
}

// Every record, found by walking the keys and fetching each one.
Records ReadAll(const Db& db) {
  Records found;
  for (datum key = gdbm_firstkey(db.get()); key.dptr;) {
    datum value = gdbm_fetch(db.get(), key);
    EXPECT_NE(value.dptr, nullptr) << gdbm_strerror(gdbm_errno);
    if (value.dptr) found[std::string(key.dptr, key.dsize)] = std::string(value.dptr, value.dsize);
    std::free(value.dptr);
    datum next = gdbm_nextkey(db.get(), key);
    std::free(key.dptr);
    key = next;
  }
  return found;
}

class GdbmWin : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    unix_path_ = kWorkDir + "/" + info->name() + ".db";
    std::filesystem::remove(NativePath(unix_path_));
  }
  void TearDown() override { std::filesystem::remove(NativePath(unix_path_)); }
  std::string path() const { return NativePath(unix_path_); }

  std::string unix_path_;
};

TEST_F(GdbmWin, StoreFetchWalkCloseReopen) {
  const Records samples = Samples();
  {
    Db db(path(), GDBM_WRCREAT | GDBM_NOLOCK);
    ASSERT_NE(db.get(), nullptr) << gdbm_strerror(gdbm_errno);
    Store(db, samples);
    for (const auto& [key, value] : samples) {
      datum got = gdbm_fetch(db.get(), Datum(key));
      ASSERT_NE(got.dptr, nullptr);
      EXPECT_EQ(std::string(got.dptr, got.dsize), value);
      std::free(got.dptr);
    }
    EXPECT_EQ(ReadAll(db), samples);
    ASSERT_EQ(db.Close(), 0);
  }
  Db again(path(), GDBM_WRCREAT | GDBM_NOLOCK);
  ASSERT_NE(again.get(), nullptr) << gdbm_strerror(gdbm_errno);
  EXPECT_EQ(ReadAll(again), samples);
  EXPECT_EQ(gdbm_needs_recovery(again.get()), 0);
}

TEST_F(GdbmWin, DeletionsAndReplacementsPersist) {
  Records expected = Samples();
  {
    Db db(path(), GDBM_WRCREAT | GDBM_NOLOCK);
    ASSERT_NE(db.get(), nullptr);
    Store(db, expected);
    for (auto it = expected.begin(); it != expected.end();) {
      ASSERT_EQ(gdbm_delete(db.get(), Datum(it->first)), 0);
      it = expected.erase(it);
      if (it != expected.end()) (it++)->second = "replaced\r\n";
    }
    Store(db, expected);
    ASSERT_EQ(db.Close(), 0);
  }
  Db again(path(), GDBM_READER | GDBM_NOLOCK);
  ASSERT_NE(again.get(), nullptr);
  EXPECT_EQ(ReadAll(again), expected);
  datum gone = gdbm_fetch(again.get(), Datum(Samples().begin()->first));
  EXPECT_EQ(gone.dptr, nullptr);
}

// gdbm's own whole-file lock: a second writer is refused, not made to wait.
TEST_F(GdbmWin, OwnLockRefusesASecondWriter) {
  Db first(path(), GDBM_WRCREAT);
  ASSERT_NE(first.get(), nullptr) << gdbm_strerror(gdbm_errno);
  Db second(path(), GDBM_WRCREAT);
  EXPECT_EQ(second.get(), nullptr);
  EXPECT_EQ(gdbm_errno, GDBM_CANT_BE_WRITER);
  ASSERT_EQ(first.Close(), 0);
  Db third(path(), GDBM_WRCREAT);
  EXPECT_NE(third.get(), nullptr) << gdbm_strerror(gdbm_errno);
}

// from-linux.db is written by Linux gdbm before this program runs; the
// file written here is checked by Linux gdbm after it (see CMakeLists.txt).
TEST(GdbmWinFormat, ReadsAndUpdatesFileWrittenByLinuxGdbm) {
  const std::string path = NativePath(kWorkDir + "/from-linux.db");
  ASSERT_TRUE(std::filesystem::exists(path));
  Db db(path, GDBM_WRITER | GDBM_NOLOCK);
  ASSERT_NE(db.get(), nullptr) << gdbm_strerror(gdbm_errno);
  EXPECT_EQ(gdbm_needs_recovery(db.get()), 0);
  EXPECT_EQ(ReadAll(db), Samples());
  // Written to here as well, the file stays good for Windows...
  ASSERT_EQ(gdbm_store(db.get(), Datum("added\r\n"), Datum("by Windows\r\n"), GDBM_REPLACE), 0);
  ASSERT_EQ(db.Close(), 0);
  Db again(path, GDBM_READER | GDBM_NOLOCK);
  ASSERT_NE(again.get(), nullptr) << gdbm_strerror(gdbm_errno);
  Records expected = Samples();
  expected["added\r\n"] = "by Windows\r\n";
  EXPECT_EQ(ReadAll(again), expected);
}

TEST(GdbmWinFormat, WritesFileForLinuxGdbm) {
  const std::string path = NativePath(kWorkDir + "/from-windows.db");
  std::filesystem::remove(path);
  Db db(path, GDBM_NEWDB | GDBM_NOLOCK);
  ASSERT_NE(db.get(), nullptr) << gdbm_strerror(gdbm_errno);
  Store(db, Samples());
  ASSERT_EQ(db.Close(), 0);
}

}  // namespace
