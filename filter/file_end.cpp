/*
 * Compares the end of a gdbm file with what its header says and extends the file where that is all
 * it needs. JudgeFileEnd picks the kind and EndAsGdbmOpens acts on it, reading the header afresh,
 * so the file must not change between the two calls.
 */
#include "file_end.h"

#include <optional>

#include "db_file.h"
#include "gdbm_layout.h"
#include "stored_records.h"

namespace dova {
namespace {

std::optional<gdbm_layout::Header> HeaderOf(int fd) {
  char head[gdbm_layout::kHeaderFields];
  if (ReadAt(fd, 0, head, sizeof head) != ReadResult::kRead) return std::nullopt;
  return gdbm_layout::HeaderFields({head, sizeof head});
}

// Whether every bucket and record the directory reaches lies inside the
// file: what lies beyond its end is then free space nobody wrote yet.
bool HoldsAllItReaches(int fd) {
  std::optional<StoredRecords> records;
  // Just the outcome counts, the records are dropped; any outcome but kRead makes a short file
  // kCutShort.
  return StoredRecords::Locate(fd, StoredRecords::Mode::kStrict, records) ==
         StoredRecords::Outcome::kRead;
}

}  // namespace

FileEnd JudgeFileEnd(int fd, std::int64_t size) {
  const std::optional<gdbm_layout::Header> header = HeaderOf(fd);
  if (!header) return FileEnd::kAsWritten;
  if (header->next_block > size) {
    return HoldsAllItReaches(fd) ? FileEnd::kUnwrittenEnd : FileEnd::kCutShort;
  }
  if (header->next_block == size && header->dir_size > 0 && header->block_size > 0 &&
      header->dir + header->dir_size == size)
    return FileEnd::kDirectoryAtEnd;
  return FileEnd::kAsWritten;
}

bool EndAsGdbmOpens(int fd, FileEnd end, std::int64_t* size) {
  std::optional<gdbm_layout::Header> header = HeaderOf(fd);
  if (!header) return true;
  std::int64_t new_end = header->next_block;
  if (end == FileEnd::kDirectoryAtEnd) {
    new_end += header->block_size;
    // With a directory ending at 16384 and blocks of 4096, the header now says 20480, and
    // SetFileSize below makes the file match.
    if (!WriteAt(fd, gdbm_layout::kNextBlockAt, &new_end, sizeof new_end)) return false;
  } else if (end != FileEnd::kUnwrittenEnd) {
    // Nothing to mend: success, with size left untouched.
    return true;
  }
  if (!SetFileSize(fd, new_end)) return false;
  *size = new_end;
  return true;
}

}  // namespace dova
