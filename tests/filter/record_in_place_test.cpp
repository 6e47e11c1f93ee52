// Records read and rewritten through gdbm's file layout directly: the
// file must come out byte for byte as gdbm itself leaves it, and anything
// gdbm would find fault with must be left to gdbm.
#include "record_in_place.h"

#include <gtest/gtest.h>

#include <gdbm.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "database.h"
#include "db_file.h"
#include "dova_harness.h"

namespace {

using greylist_testing::DataRoot;
namespace fs = std::filesystem;

std::string Key(int i) {
  return "192.0.2." + std::to_string(i % 250) + ",s@x,r" + std::to_string(i) + '\0';
}
std::string Value(int i, char digit) { return "rtime=" + std::string(8 + i % 3, digit) + '\0'; }

datum Datum(const std::string& bytes) {
  return {const_cast<char*>(bytes.data()), int(bytes.size())};
}

// A database made by gdbm in small blocks, with records deleted and
// regrown so that its buckets and its header hold free-space entries.
void Seed(const std::string& path) {
  GDBM_FILE dbf = gdbm_open(path.c_str(), 512, GDBM_NEWDB | GDBM_NOLOCK, 0664, nullptr);
  ASSERT_NE(dbf, nullptr);
  for (int i = 0; i < 2000; ++i)
    ASSERT_EQ(gdbm_store(dbf, Datum(Key(i)), Datum(Value(i, '1')), GDBM_REPLACE), 0);
  for (int i = 0; i < 2000; i += 7) ASSERT_EQ(gdbm_delete(dbf, Datum(Key(i))), 0);
  for (int i = 1; i < 2000; i += 5)
    ASSERT_EQ(gdbm_store(dbf, Datum(Key(i)), Datum(Value(i, '2') + "longer"), GDBM_REPLACE), 0);
  gdbm_close(dbf);
}

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes(fs::file_size(path), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

void Write(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Runs `use` with the file open for reading and writing.
void WithFile(const std::string& path, const std::function<void(int)>& use) {
  const int fd = dova::OpenDatabaseDescriptor(path);
  ASSERT_GE(fd, 0);
  use(fd);
  dova::CloseDescriptor(fd);
}

class RecordInPlace : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = root_.Greylist();
    Seed(path_);
    seeded_ = Read(path_);
  }
  DataRoot root_;
  std::string path_;
  std::string seeded_;
};

// Every record is found with its value; deleted ones are absent.
TEST_F(RecordInPlace, FindsWhatGdbmFinds) {
  WithFile(path_, [&](int fd) {
    for (int i = 0; i < 2000; ++i) {
      std::string value;
      dova::RecordPlace place;
      const dova::DirectLookup found =
          dova::LookUpRecord(fd, Key(i), &value, &place, dova::FileSize(fd));
      if (i % 7 == 0 && i % 5 != 1) {  // deleted, not stored again
        EXPECT_EQ(found, dova::DirectLookup::kAbsent) << i;
        continue;
      }
      ASSERT_EQ(found, dova::DirectLookup::kFound) << i;
      EXPECT_EQ(value, i % 5 == 1 ? Value(i, '2') + "longer" : Value(i, '1')) << i;
      EXPECT_EQ(place.value_size, value.size());
    }
  });
}

// Values of the same size written in place leave the very file gdbm
// leaves when it stores them.
TEST_F(RecordInPlace, SameSizeRewriteLeavesTheFileGdbmLeaves) {
  const std::string by_gdbm = root_.Root() + "/by-gdbm.dbm";
  Write(by_gdbm, seeded_);
  GDBM_FILE dbf =
      gdbm_open(by_gdbm.c_str(), 0, GDBM_WRITER | GDBM_NOLOCK | GDBM_NOMMAP, 0, nullptr);
  ASSERT_NE(dbf, nullptr);
  int rewritten = 0, marked = 0;
  WithFile(path_, [&](int fd) {
    for (int i = 3; i < 2000; i += 11) {
      std::string value;
      dova::RecordPlace place;
      if (dova::LookUpRecord(fd, Key(i), &value, &place, dova::FileSize(fd)) !=
          dova::DirectLookup::kFound)
        continue;
      std::string next = value;
      next[6] = '9';
      ASSERT_TRUE(dova::RewriteValue(fd, place, next, [&] { ++marked; }));
      ASSERT_EQ(gdbm_store(dbf, Datum(Key(i)), Datum(next), GDBM_REPLACE), 0);
      ++rewritten;
    }
  });
  gdbm_close(dbf);
  EXPECT_GT(rewritten, 100);
  EXPECT_EQ(marked, 0);  // small blocks: no value spans two pages
  EXPECT_TRUE(Read(path_) == Read(by_gdbm));
  EXPECT_FALSE(Read(path_) == seeded_);
}

// The bytes of a gdbm file but for the padding inside its free-space
// entries, which gdbm leaves as whatever its stack held.
std::string WithoutPadding(std::string bytes) {
  const auto get = [&](std::size_t at, auto value) {
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
  };
  const auto blank = [&](std::size_t entries_at, std::size_t entries) {
    for (std::size_t i = 0; i < entries; ++i)
      std::memset(bytes.data() + entries_at + i * 16 + 4, 0, 4);
  };
  const auto dir = get(8, std::int64_t{});
  const auto dir_size = get(16, std::int32_t{});
  blank(56, static_cast<std::size_t>(get(44, std::int32_t{})));
  for (std::int32_t i = 0; i < dir_size / 8; ++i) blank(get(dir + i * 8, std::int64_t{}) + 8, 6);
  return bytes;
}

void StoreWithGdbm(const std::string& path, const std::string& key, const std::string& value) {
  GDBM_FILE dbf = gdbm_open(path.c_str(), 0, GDBM_WRITER | GDBM_NOLOCK | GDBM_NOMMAP, 0, nullptr);
  ASSERT_NE(dbf, nullptr);
  EXPECT_EQ(gdbm_store(dbf, Datum(key), Datum(value), GDBM_REPLACE), 0);
  gdbm_close(dbf);
}

// Stores 200 new records into `path` in place where possible and through
// gdbm where not, and into `by_gdbm` (a copy) through gdbm alone; the two
// files must stay the same. Counts the records stored in place.
int InsertAlongsideGdbm(const std::string& path, const std::string& by_gdbm) {
  int inserted = 0;
  for (int i = 3000; i < 3200; ++i) {
    const std::string key = Key(i), value = Value(i, '3');
    const std::string before = Read(path);
    dova::Insertion done = dova::Insertion::kNotInPlace;
    WithFile(path, [&](int fd) {
      std::string found;
      dova::RecordPlace place;
      EXPECT_EQ(dova::LookUpRecord(fd, key, &found, &place, dova::FileSize(fd)),
                dova::DirectLookup::kAbsent);
      done = dova::InsertRecord(fd, place, key, value, [] {});
    });
    EXPECT_NE(done, dova::Insertion::kFailed);
    if (done == dova::Insertion::kInserted) {
      ++inserted;
    } else {
      EXPECT_TRUE(Read(path) == before) << i;
      StoreWithGdbm(path, key, value);
    }
    StoreWithGdbm(by_gdbm, key, value);
    EXPECT_TRUE(WithoutPadding(Read(path)) == WithoutPadding(Read(by_gdbm))) << i;
    if (::testing::Test::HasFailure()) break;
  }
  return inserted;
}

// New records put into their bucket's free space leave the file gdbm
// leaves when it stores them; where that is not possible nothing is
// written and gdbm stores them.
TEST_F(RecordInPlace, InsertLeavesTheFileGdbmLeaves) {
  const std::string by_gdbm = root_.Root() + "/by-gdbm.dbm";
  Write(by_gdbm, seeded_);
  EXPECT_GT(InsertAlongsideGdbm(path_, by_gdbm), 50);
}

// A compacted file (written in dova's own block size) keeps no free
// space: new records take new blocks at its end, as gdbm would give them.
TEST_F(RecordInPlace, InsertIntoACompactedFileTakesNewBlocksAsGdbmDoes) {
  {
    auto db = dova::Database::Open(path_, dova::Database::Use::kWholeFile);
    ASSERT_TRUE(db);
    ASSERT_EQ(
        db->ForEachRecord([](std::size_t, std::string_view, std::string_view) { return true; }),
        dova::Database::Walk::kDone);
    ASSERT_TRUE(db->Compact());
  }
  const std::string compacted = Read(path_);
  const std::string by_gdbm = root_.Root() + "/by-gdbm.dbm";
  Write(by_gdbm, compacted);
  // The first record finds no free space in its bucket.
  WithFile(path_, [&](int fd) {
    std::string found;
    dova::RecordPlace place;
    ASSERT_EQ(dova::LookUpRecord(fd, Key(5000), &found, &place, dova::FileSize(fd)),
              dova::DirectLookup::kAbsent);
    EXPECT_EQ(dova::InsertRecord(fd, place, Key(5000), Value(5000, '4'), [] {}),
              dova::Insertion::kInserted);
  });
  StoreWithGdbm(by_gdbm, Key(5000), Value(5000, '4'));
  EXPECT_EQ(Read(path_).size(), compacted.size() + dova::DatabaseBlockSize());
  EXPECT_TRUE(WithoutPadding(Read(path_)) == WithoutPadding(Read(by_gdbm)));
  EXPECT_GT(InsertAlongsideGdbm(path_, by_gdbm), 50);
  EXPECT_GT(Read(path_).size(), compacted.size());
}

// A file gdbm would mend or treat otherwise is left to gdbm.
TEST_F(RecordInPlace, LeavesToGdbmWhatGdbmWouldFindFaultWith) {
  const auto put32 = [](std::string& bytes, std::size_t at, std::int32_t value) {
    std::memcpy(bytes.data() + at, &value, sizeof value);
  };
  const struct {
    const char* what;
    std::function<void(std::string&)> damage;
  } cases[] = {
      {"longer than its header says", [](std::string& b) { b.append(512, '\0'); }},
      {"gdbm's sync-counting header", [&](std::string& b) { put32(b, 0, 0x13579ad1); }},
      {"free-space table size", [&](std::string& b) { put32(b, 40, 3); }},
      {"free-space count above its size", [&](std::string& b) { put32(b, 44, 1000); }},
      {"free-space entry past the end",
       [&](std::string& b) {
         put32(b, 44, 1);
         put32(b, 56, 64);
         std::int64_t past = static_cast<std::int64_t>(b.size());
         std::memcpy(b.data() + 64, &past, sizeof past);
       }},
  };
  for (const auto& c : cases) {
    std::string bytes = seeded_;
    c.damage(bytes);
    Write(path_, bytes);
    WithFile(path_, [&](int fd) {
      std::string value;
      dova::RecordPlace place;
      EXPECT_EQ(dova::LookUpRecord(fd, Key(1), &value, &place, dova::FileSize(fd)),
                dova::DirectLookup::kUnsure)
          << c.what;
    });
  }
}

// A rewrite is announced before it is made exactly when the value spans
// two pages of the file.
TEST_F(RecordInPlace, RewriteAcrossPagesIsAnnouncedFirst) {
  struct Case {
    std::int64_t at;
    std::size_t size;
    bool announced;
  };
  for (const Case& c : {Case{0, 10, false}, Case{4086, 10, false}, Case{4087, 10, true},
                        Case{4096, 4096, false}, Case{8191, 2, true}}) {
    const std::string path = root_.Root() + "/pages";
    Write(path, std::string(12288, '\0'));
    dova::RecordPlace place;
    place.value_at = c.at;
    place.value_size = c.size;
    int announced = 0;
    WithFile(path, [&](int fd) {
      const std::string value(c.size, 'v');
      EXPECT_TRUE(dova::RewriteValue(fd, place, value, [&] {
        ++announced;
        EXPECT_EQ(Read(path), std::string(12288, '\0')) << "announced after writing";
      }));
    });
    EXPECT_EQ(announced, c.announced ? 1 : 0) << c.at << " + " << c.size;
    EXPECT_EQ(Read(path).substr(static_cast<std::size_t>(c.at), c.size), std::string(c.size, 'v'));
  }
}

// A value of another size is never written over the old one.
TEST_F(RecordInPlace, OtherSizeIsRefused) {
  WithFile(path_, [&](int fd) {
    std::string value;
    dova::RecordPlace place;
    ASSERT_EQ(dova::LookUpRecord(fd, Key(2), &value, &place, dova::FileSize(fd)),
              dova::DirectLookup::kFound);
    EXPECT_FALSE(dova::RewriteValue(fd, place, value + "x", [] { FAIL() << "announced"; }));
  });
  EXPECT_TRUE(Read(path_) == seeded_);
}

}  // namespace
