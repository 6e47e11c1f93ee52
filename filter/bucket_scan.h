#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "gdbm_layout.h"

namespace dova {

// Finding a file's buckets where its hash directory no longer leads:
// rubbish over the directory, or a directory torn by a power cut. A bucket
// says which hashes it holds (its bits, and the top bits its records'
// hashes share), so the file can be read front to back and the buckets in
// it recognised.
//
// A file also holds old buckets: gdbm frees a bucket when it splits it in
// two, and the freed block keeps its last contents until it is used again.
// Such a bucket holds the keys of both halves as they were before the
// split, and possibly values that were changed or records deleted since.
// A bucket never merges again, so for any hash the bucket in use is the
// one with the most bits among all that hold it: the deepest found bucket
// wins, and an older one only stands in for a range whose bucket in use
// is gone too. Its records are then the latest the file still has for
// those keys, though perhaps not the latest ever stored.

// A bucket found by reading the file block by block.
struct FoundBucket {
  std::int64_t address = 0;
  gdbm_layout::Bucket bucket;
  std::uint32_t prefix = 0;  // the top `bucket.bits` bits of every hash it holds
};

// Reads a bucket of the file's own format (header.bucket_size bytes), if
// the bytes hold a valid one.
using BucketParser = std::function<std::optional<gdbm_layout::Bucket>(std::string_view bytes)>;

// Every place in the file open as `fd` (after the header block) that
// holds a valid bucket of at least one record whose hashes all share its
// top bits, except the places `skip` names. Buckets usually lie on block
// boundaries, but gdbm also puts one into any free space large enough,
// wherever it starts, so every byte is a possible start.
// False, with errno set, when the system failed to read the file.
bool ScanForBuckets(int fd, const gdbm_layout::Header& header, std::int64_t file_size,
                    const BucketParser& parse,
                    const std::function<bool(std::int64_t address)>& skip,
                    std::vector<FoundBucket>& found);

// Directory entries [first, end) that lead to no bucket; `counted` when
// the run stands for a bucket of its own rather than repeating one.
struct LostRun {
  std::size_t first = 0, end = 0;
  bool counted = true;
};

struct LostRanges {
  // The found buckets that hold records of the lost entries, each with
  // only the slots it holds for them.
  std::vector<FoundBucket> buckets;
  // Counted runs with entries that no found bucket holds, or that only a
  // bucket older than the one in use holds: one shallower than the run
  // itself names, or one that was split.
  std::size_t uncovered = 0;
};

// Gives each lost entry of a directory of `dir_bits` bits to the deepest
// found bucket that holds it.
LostRanges AssignLostRanges(std::vector<FoundBucket> found, const std::vector<LostRun>& lost,
                            std::int32_t dir_bits);

}  // namespace dova
