// dova's own reading and writing of gdbm's file layout, checked against
// gdbm itself: what dova reads is what gdbm stored, and what dova writes
// gdbm reads, checks and goes on writing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <gdbm.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>

#include "compact_file.h"
#include "gdbm_layout.h"
#include "hash_harness.h"
#include "stored_records.h"
#include "temp_dir.h"

namespace {

using Records = std::map<std::string, std::string>;

datum D(const std::string& s) { return datum{const_cast<char*>(s.data()), int(s.size())}; }

#ifdef _WIN32
int OpenFile(const std::string& path, int flags) {
  return _open(path.c_str(), flags | _O_BINARY, 0666);
}
void CloseFile(int fd) { _close(fd); }
#else
int OpenFile(const std::string& path, int flags) { return open(path.c_str(), flags, 0666); }
void CloseFile(int fd) { close(fd); }
#endif

GDBM_FILE OpenGdbm(const std::string& path, int flags, int block_size = 0) {
  return gdbm_open(path.c_str(), block_size, flags | GDBM_NOLOCK, 0664, nullptr);
}

Records ReadThroughGdbm(const std::string& path) {
  GDBM_FILE dbf = OpenGdbm(path, GDBM_READER);
  EXPECT_NE(dbf, nullptr) << gdbm_strerror(gdbm_errno);
  Records all;
  if (!dbf) return all;
  EXPECT_FALSE(gdbm_needs_recovery(dbf));
  for (datum key = gdbm_firstkey(dbf); key.dptr;) {
    std::string k(key.dptr, key.dsize);
    datum value = gdbm_fetch(dbf, key);
    EXPECT_NE(value.dptr, nullptr);
    if (value.dptr) all[k] = std::string(value.dptr, value.dsize);
    std::free(value.dptr);
    std::free(key.dptr);
    key = gdbm_nextkey(dbf, D(k));
  }
  EXPECT_EQ(gdbm_last_errno(dbf), GDBM_ITEM_NOT_FOUND);
  gdbm_close(dbf);
  return all;
}

// Keys and values of every length, with bytes of every value, some of
// them longer than a block.
Records Sample(int count, unsigned seed) {
  std::mt19937 random(seed);
  Records records;
  while (static_cast<int>(records.size()) < count) {
    std::string key(1 + random() % 60, '\0'),
        value(random() % 9 == 0 ? random() % 6000 : random() % 80, '\0');
    for (char& c : key) c = static_cast<char>(random());
    for (char& c : value) c = static_cast<char>(random());
    records[key] = value;
  }
  return records;
}

// Stores, replaces with other lengths and deletes, so that the file holds
// split buckets, freed space and a grown directory.
Records Churn(const std::string& path, int block_size, const Records& records, unsigned seed) {
  GDBM_FILE dbf = OpenGdbm(path, GDBM_WRCREAT, block_size);
  EXPECT_NE(dbf, nullptr);
  std::mt19937 random(seed);
  Records kept;
  for (const auto& [key, value] : records) {
    EXPECT_EQ(gdbm_store(dbf, D(key), D(value), GDBM_REPLACE), 0);
    kept[key] = value;
  }
  for (const auto& [key, value] : records) {
    if (random() % 4 == 0) {
      EXPECT_EQ(gdbm_delete(dbf, D(key)), 0);
      kept.erase(key);
    } else if (random() % 3 == 0) {
      const std::string longer = value + "+" + value;
      EXPECT_EQ(gdbm_store(dbf, D(key), D(longer), GDBM_REPLACE), 0);
      kept[key] = longer;
    }
  }
  gdbm_close(dbf);
  return kept;
}

Records ReadDirectly(const std::string& path, dova::StoredRecords::Mode mode,
                     std::optional<dova::StoredRecords>* keep = nullptr, int* fd_out = nullptr) {
  const int fd = OpenFile(path, O_RDONLY);
  EXPECT_GE(fd, 0);
  std::optional<dova::StoredRecords> found;
  Records all;
  EXPECT_EQ(dova::StoredRecords::Locate(fd, mode, found), dova::StoredRecords::Outcome::kRead);
  if (found) {
    EXPECT_EQ(found->ReadAll([&](std::size_t, std::string_view key, std::string_view value) {
      all[std::string(key)] = std::string(value);
    }),
              dova::StoredRecords::Outcome::kRead);
  }
  if (keep) *keep = std::move(found);
  if (fd_out) *fd_out = fd;
  else CloseFile(fd);
  return all;
}

// gdbm's own check of every bucket, slot and hash: a whole file needs no
// recovery and is left as it is.
bool GdbmFindsWhole(const std::string& path) {
  GDBM_FILE dbf = OpenGdbm(path, GDBM_WRITER);
  if (!dbf) return false;
  gdbm_recovery report{};
  const bool whole = !gdbm_needs_recovery(dbf) && gdbm_recover(dbf, &report, 0) == 0 &&
                     report.recovered_keys == 0 && report.failed_keys == 0;
  gdbm_close(dbf);
  return whole;
}

std::string WriteCopy(const std::string& from, const std::string& to, int block_size) {
  std::optional<dova::StoredRecords> records;
  int fd = -1;
  ReadDirectly(from, dova::StoredRecords::Mode::kStrict, &records, &fd);
  const int out = OpenFile(to, O_RDWR | O_CREAT | O_TRUNC);
  auto kept = records->TakeKeptInFileOrder();
  EXPECT_TRUE(dova::WriteCompactFile(fd, kept, out, block_size));
  CloseFile(out);
  CloseFile(fd);
  return to;
}

class StoredRecordsLayout : public ::testing::TestWithParam<int> {
 protected:
  testing_support::TempDir dir;
};

// gdbm's own hash, from the library this build links.
extern "C" int _gdbm_hash(datum key);

// Every byte value at every shift the hash gives a position: a key byte of
// 0x80 or more widened otherwise than gdbm widens it would send lookups
// and inserts to another bucket.
TEST(StoredRecordsLayout, HashIsGdbmsForEveryByteAtEveryShift) {
  for (int byte = 0; byte < 256; ++byte) {
    for (std::size_t at = 0; at < 24; ++at) {
      std::string key = "192.0.2.7,s@x,r@x" + std::string(at, 'k');
      key.insert(key.begin() + static_cast<long>(at), static_cast<char>(byte));
      datum d{key.data(), static_cast<int>(key.size())};
      ASSERT_EQ(dova::gdbm_layout::Hash(key), _gdbm_hash(d)) << "byte " << byte << " at " << at;
    }
  }
}

TEST_P(StoredRecordsLayout, ReadsWhatGdbmStoredAndWritesWhatGdbmReads) {
  const int block_size = GetParam();
  const std::string source = dir.File("source.db");
  const Records expected = Churn(source, block_size, Sample(3000, block_size), 7);
  ASSERT_EQ(ReadThroughGdbm(source), expected);
  EXPECT_EQ(ReadDirectly(source, dova::StoredRecords::Mode::kStrict), expected);

  const std::string copy = WriteCopy(source, dir.File("copy.db"), block_size);
  EXPECT_EQ(ReadThroughGdbm(copy), expected);
  EXPECT_TRUE(GdbmFindsWhole(copy));

  // gdbm goes on writing the new file, and dova still reads it.
  const Records more = Churn(copy, block_size, Sample(1500, block_size + 1), 11);
  Records after = expected;
  for (const auto& [key, value] : Sample(1500, block_size + 1)) after.erase(key);
  for (const auto& [key, value] : more) after[key] = value;
  EXPECT_EQ(ReadThroughGdbm(copy), after);
  EXPECT_EQ(ReadDirectly(copy, dova::StoredRecords::Mode::kStrict), after);
  EXPECT_TRUE(GdbmFindsWhole(copy));
}

INSTANTIATE_TEST_SUITE_P(BlockSizes, StoredRecordsLayout, ::testing::Values(512, 4096, 16384));

TEST(StoredRecordsLayout, NoRecordsMakeAnEmptyDatabase) {
  testing_support::TempDir dir;
  const std::string path = dir.File("empty.db");
  const int out = OpenFile(path, O_RDWR | O_CREAT | O_TRUNC);
  std::vector<dova::StoredRecords::Record> none;
  ASSERT_TRUE(dova::WriteCompactFile(-1, none, out, 4096));
  CloseFile(out);
  EXPECT_TRUE(ReadThroughGdbm(path).empty());
  EXPECT_TRUE(GdbmFindsWhole(path));
  GDBM_FILE dbf = OpenGdbm(path, GDBM_WRITER);
  ASSERT_NE(dbf, nullptr);
  EXPECT_EQ(gdbm_store(dbf, D("k"), D("v"), GDBM_INSERT), 0);
  gdbm_close(dbf);
  EXPECT_EQ(ReadThroughGdbm(path), (Records{{"k", "v"}}));
}

// A bucket overwritten with rubbish: a strict read refuses the file, a
// salvaging one reads every other bucket and counts the lost one.
TEST(StoredRecordsLayout, SalvageSkipsADamagedBucketAndCountsIt) {
  testing_support::TempDir dir;
  const std::string path = dir.File("damaged.db");
  const Records expected = Churn(path, 4096, Sample(2000, 3), 5);
  const int fd = OpenFile(path, O_RDWR);
  std::optional<dova::StoredRecords> found;
  ASSERT_EQ(dova::StoredRecords::Locate(fd, dova::StoredRecords::Mode::kStrict, found),
            dova::StoredRecords::Outcome::kRead);
  // The first directory entry's bucket, as the file names it.
  const dova::gdbm_layout::Header header = found->header();
  CloseFile(fd);
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  std::int64_t victim = 0;
  file.seekg(header.dir);
  file.read(reinterpret_cast<char*>(&victim), sizeof victim);
  const std::string rubbish(header.bucket_size, '\x5a');
  file.seekp(victim);
  file.write(rubbish.data(), static_cast<std::streamsize>(rubbish.size()));
  file.close();
  const int damaged = OpenFile(path, O_RDONLY);
  EXPECT_EQ(dova::StoredRecords::Locate(damaged, dova::StoredRecords::Mode::kStrict, found),
            dova::StoredRecords::Outcome::kDamaged);
  CloseFile(damaged);

  std::optional<dova::StoredRecords> salvaged;
  const Records read = ReadDirectly(path, dova::StoredRecords::Mode::kSalvage, &salvaged);
  EXPECT_EQ(salvaged->lost_buckets(), 1u);
  EXPECT_LT(read.size(), expected.size());
  EXPECT_GT(read.size(), expected.size() / 2);
  for (const auto& [key, value] : read) EXPECT_EQ(expected.at(key), value);
}

// ---- keys whose hashes agree in nearly every bit

// `per_hash` keys for each of the hashes that share all but their last
// `free_bits` bits with `base`.
Records Colliding(std::int32_t base, int free_bits, int per_hash) {
  Records records;
  const std::int32_t first = base & ~((1 << free_bits) - 1);
  for (std::int32_t low = 0; low < (1 << free_bits); ++low)
    for (int n = 0; n < per_hash; ++n)
      records[greylist_testing::KeyWithHash("c" + std::to_string(n) + ":", first | low) + '\0'] =
          "v" + std::to_string(n) + '\0';
  return records;
}

// gdbm keeps them in one bucket while it has room; the compact copy gives
// them room for more without a directory deeper than that needs.
TEST(StoredRecordsLayout, KeysAgreeingInAllButTheLastHashBitsKeepASmallDirectory) {
  testing_support::TempDir dir;
  const std::string source = dir.File("source.db");
  const int block_size = 8192;
  const Records records = Colliding(0x2C3A5B17, 4, 19);  // more than 7/8 of a bucket
  GDBM_FILE dbf = OpenGdbm(source, GDBM_NEWDB, block_size);
  ASSERT_NE(dbf, nullptr);
  for (const auto& [key, value] : records)
    ASSERT_EQ(gdbm_store(dbf, D(key), D(value), GDBM_INSERT), 0);
  gdbm_close(dbf);

  const std::string copy = WriteCopy(source, dir.File("copy.db"), block_size);
  EXPECT_EQ(ReadThroughGdbm(copy), records);
  EXPECT_TRUE(GdbmFindsWhole(copy));
  const auto header = dova::gdbm_layout::HeaderFields(testing_support::ReadFile(copy));
  ASSERT_TRUE(header);
  EXPECT_EQ(header->dir_bits, dova::gdbm_layout::MinDirBits(block_size));
}

// More records than a bucket holds whose hashes agree beyond the deepest
// directory gdbm makes: no file gdbm could open holds them, and none is
// written.
TEST(StoredRecordsLayout, MoreThanABucketAgreeingBeyondTheDeepestDirectoryIsRefused) {
  testing_support::TempDir dir;
  const int block_size = 8192;
  const Records records =
      Colliding(0x2C3A5B17, 1, dova::gdbm_layout::BucketElems(block_size) / 2 + 1);
  std::string bytes;
  std::vector<dova::StoredRecords::Record> kept;
  for (const auto& [key, value] : records) {
    dova::StoredRecords::Record r{};
    r.data = static_cast<std::int64_t>(bytes.size());
    r.key_size = static_cast<std::int32_t>(key.size());
    r.value_size = static_cast<std::int32_t>(value.size());
    r.hash = dova::gdbm_layout::Hash(key);
    std::memcpy(r.key_start, key.data(), sizeof r.key_start);
    kept.push_back(r);
    bytes += key + value;
  }
  testing_support::WriteFile(dir.File("records"), bytes);
  const int source = OpenFile(dir.File("records"), O_RDONLY);
  const int out = OpenFile(dir.File("copy.db"), O_RDWR | O_CREAT | O_TRUNC);
  errno = 0;
  EXPECT_FALSE(dova::WriteCompactFile(source, kept, out, block_size));
  EXPECT_EQ(errno, EINVAL);
  CloseFile(out);
  CloseFile(source);
  EXPECT_EQ(std::filesystem::file_size(dir.File("copy.db")), 0u);
}

}  // namespace
