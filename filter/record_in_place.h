#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace dova {

// One record looked up by reading gdbm's file layout directly, and its
// value rewritten where it lies. A check run needs one record of a large
// file: opening the file through gdbm reads its whole hash directory
// (32 KiB and more) and writes a whole bucket back for every store, where
// the record itself needs the header, one directory entry, one bucket and
// the record. gdbm itself rewrites a value of the same size in place, so
// the file this leaves is the one gdbm would have left.
//
// Anything out of the ordinary (a header gdbm's extensions changed, a
// field out of range, a value of another size) is left to gdbm, which
// also tells a damaged file from a sound one.

// Where a found record's value lies in the file.
struct RecordPlace {
  std::int64_t value_at = 0;
  std::size_t value_size = 0;
};

enum class DirectLookup {
  kFound,   // the raw value is in `raw_value`, its place in `place`
  kAbsent,  // the bucket the key belongs to does not hold it
  kUnsure,  // something was not as expected: ask gdbm
};

// Looks `raw_key` (the key bytes as stored) up in the open database file.
DirectLookup LookUpRecord(int fd, std::string_view raw_key, std::string* raw_value,
                          RecordPlace* place);

// Writes `raw_value`, exactly `place.value_size` bytes, over the value at
// `place`. False when the write failed (errno set).
bool RewriteValue(int fd, const RecordPlace& place, std::string_view raw_value);

}  // namespace dova
