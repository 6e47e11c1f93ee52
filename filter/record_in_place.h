#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "gdbm_layout.h"

namespace dova {

// One record looked up, rewritten or added by reading and writing gdbm's
// file layout directly. A check run needs one record of a large file:
// opening the file through gdbm reads its whole hash directory (32 KiB and
// more) before anything else, where the record itself needs the header,
// one directory entry, one bucket and the record. What is written here is
// what gdbm itself writes for the same store, byte for byte: a value of the
// same size over the old one, a new record in its bucket's free space and
// then the bucket.
//
// Anything out of the ordinary (a header gdbm's extensions changed, a
// field out of range, a full bucket, a change that reaches the header) is
// left to gdbm, which also tells a damaged file from a sound one.

// Where a found record's value lies in the file; for a key not found, the
// bucket it belongs in, as read.
struct RecordPlace {
  std::int64_t value_at = 0;
  std::size_t value_size = 0;
  std::int32_t hash = 0;
  gdbm_layout::Header header;
  bool header_space_empty = false;  // the header keeps no free space
  std::int64_t bucket_at = 0;
  std::string bucket;
};

enum class DirectLookup {
  kFound,   // the raw value is in `raw_value`, its place in `place`
  kAbsent,  // the bucket the key belongs to does not hold it; it is in `place`
  kUnsure,  // something was not as expected: ask gdbm
};

// Looks `raw_key` (the key bytes as stored) up in the open database file,
// which is `file_size` bytes long.
DirectLookup LookUpRecord(int fd, std::string_view raw_key, std::string* raw_value,
                          RecordPlace* place, std::int64_t file_size);

// Whether a write of `size` bytes at `at` lies within one page of the
// system's file cache (4 KiB, the smallest there is). The system copies
// such a write whole or not at all: a run killed around it leaves the file
// as it was or as it was meant to be, never between.
bool WithinOnePage(std::int64_t at, std::size_t size);

// Writes `raw_value`, exactly `place.value_size` bytes, over the value at
// `place`. A write that does not lie within one page calls
// `before_partial_change` first, as an insertion does. False when the
// write failed (errno set).
bool RewriteValue(int fd, const RecordPlace& place, std::string_view raw_value,
                  const std::function<void()>& before_partial_change);

enum class Insertion {
  kInserted,
  kNotInPlace,  // the bucket has no room or free space for it: ask gdbm
  kFailed,      // a write failed (errno set)
};
// Adds the record of a key a lookup did not find to its bucket, taking its
// space exactly as gdbm does: from the bucket's own free space, or, in a
// file whose header keeps no free space (a compacted one), from a new
// block at the file's end, the rest of which joins the bucket's free
// space. The record is written first, then the bucket as far as its new
// slot, then the header's new end and the block's zeros. Whatever would
// need more (a full bucket, free space kept in the header) is left to gdbm.
//
// A record that goes into the bucket's free space is invisible until the
// bucket is written; when that write lies within one page, a run killed
// anywhere leaves a sound file. Any other insertion calls
// `before_partial_change` before its first write, for the caller to note
// that the file is being changed. Once the record is inserted (or a write
// failed), `place` holds the changed bucket and serves no further insert.
Insertion InsertRecord(int fd, RecordPlace& place, std::string_view raw_key,
                       std::string_view raw_value,
                       const std::function<void()>& before_partial_change);

}  // namespace dova
