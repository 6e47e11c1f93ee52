#pragma once

#include <vector>

#include "stored_records.h"

namespace dova {

// Writes a whole, compact database file into the empty file open as `fd`:
// the records `kept` (as StoredRecords hands them over after reading, in
// file order) copied from the file open as `source_fd`, with blocks of
// `block_size` bytes. The file is sized once and written front to back:
// header, directory, the records packed in their old order, then the
// buckets, filled to seven eighths at most. Each record's `data` becomes
// its place in the new file. No records: an empty database. False, with
// errno set, when it could not be written whole.
bool WriteCompactFile(int source_fd, std::vector<StoredRecords::Record>& kept, int fd,
                      int block_size);

}  // namespace dova
