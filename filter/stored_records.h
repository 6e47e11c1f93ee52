#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "bucket_scan.h"
#include "gdbm_formats.h"
#include "gdbm_layout.h"

namespace dova {

// Every record that a database file's own directory reaches, found by
// reading the file directly rather than through gdbm: located in one pass
// over the directory and its buckets, then read in file order. Compaction
// and healing write their new file from it; a salvaging read skips what is
// damaged and counts it instead of giving up.
class StoredRecords {
 public:
  enum class Mode { kStrict, kSalvage };
  enum class Outcome {
    kRead,        // everything the directory reaches was located (or counted lost)
    kNoHeader,    // the header or directory cannot be read: nothing is reachable
    kDamaged,     // strict only: a damaged part was found
    kReadFailed,  // the system failed to read the file (errno is set)
  };

  // A file whose creation never finished: gdbm writes a new file's
  // header, directory and first bucket, then grows it to four blocks, and
  // the first records go into the fourth. A file of three blocks at most
  // cannot hold anything yet.
  static bool UnfinishedNewFile(int fd);

  // Locates the records of the file open as `fd`.
  static Outcome Locate(int fd, Mode mode, std::optional<StoredRecords>& found);

  // Calls `visit` with the walk position, key and value of every located
  // record, in file order. A record that is not what its bucket says is
  // kDamaged in strict mode, else left out and counted lost; a repeated
  // key is left out.
  using Visitor =
      std::function<void(std::size_t position, std::string_view key, std::string_view value)>;
  Outcome ReadAll(const Visitor& visit);

  // Leaves the record at walk position `position` out of a rewrite.
  void Drop(std::size_t position) { entries_[position].state = State::kDropped; }

  int fd() const { return fd_; }
  const gdbm_layout::Header& header() const { return header_; }
  // The header as the file has it: its format, and the numsync fields.
  const gdbm_formats::FileHeader& file_header() const { return file_; }
  std::int64_t file_size() const { return file_size_; }
  std::size_t kept() const;
  // Buckets the directory names that could not be read, and of those the
  // ones whose records a scan of the file could not find either.
  std::size_t unreached_buckets() const { return unreached_buckets_; }
  std::size_t lost_buckets() const { return lost_buckets_; }
  std::size_t lost_keys() const { return lost_keys_; }

  // Where a record lies and what its slot says of it.
  enum class State : std::uint8_t { kKept, kDropped, kBad, kRepeated };
  struct Record {
    std::int64_t data;  // file offset of the key, the value follows it
    std::int32_t key_size, value_size, hash;
    std::uint32_t bucket;  // position of its bucket in the walk
    char key_start[gdbm_layout::kKeyStart];
    State state;
  };
  // After ReadAll: the records that are kept, in file order, handed over
  // without a copy; nothing is left behind here.
  std::vector<Record> TakeKeptInFileOrder();

 private:
  StoredRecords(int fd, Mode mode, const gdbm_formats::FileHeader& file, std::int64_t file_size)
      : fd_(fd),
        mode_(mode),
        header_(file.header),
        file_(file),
        image_header_(gdbm_formats::ImageHeader(file)),
        file_size_(file_size) {}
  bool Native() const { return file_.format == gdbm_formats::kNative; }
  std::optional<gdbm_layout::Bucket> ParseBucketBytes(std::string_view bytes) const;
  Outcome ReadDirectory();
  Outcome ReadBuckets();
  bool NamedAsItsBitsSay(std::size_t first, std::size_t entries, std::int32_t bits) const;
  Outcome FindLostBuckets(const std::vector<LostRun>& lost);
  bool AddSlots(const gdbm_layout::Bucket& bucket, std::int64_t address);
  bool Belongs(const Record& entry, std::string_view key) const;
  std::vector<std::uint32_t> FileOrder() const;
  std::vector<bool> SharedHashes() const;

  int fd_;
  Mode mode_;
  gdbm_layout::Header header_;
  gdbm_formats::FileHeader file_;
  gdbm_layout::Header image_header_;  // of buckets of another format, as read natively
  std::int64_t file_size_;
  std::vector<std::int64_t> dir_;
  std::vector<std::int64_t> buckets_;  // bucket addresses in walk order
  std::vector<Record> entries_;        // walk order: buckets as the directory lists them
  // Buckets from here on in buckets_ were found by a scan, not through the
  // directory.
  std::uint32_t first_scanned_ = UINT32_MAX;
  std::size_t unreached_buckets_ = 0;
  std::size_t lost_buckets_ = 0;
  std::size_t lost_keys_ = 0;
};

}  // namespace dova
