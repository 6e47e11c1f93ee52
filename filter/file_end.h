#pragma once

#include <cstdint>

namespace dova {

// Where a gdbm file ends, against what its header says. gdbm 1.23 writes a
// file exactly as long as its header's first unallocated byte, and opens
// one only if its hash directory ends before the file does. Two sound
// files fall outside that: one that an older gdbm left shorter than its
// header says (it took new blocks without writing them), and one whose
// directory gdbm 1.23 itself doubled into new blocks at the file's end,
// which it then refuses to open.
enum class FileEnd {
  kAsWritten,       // as gdbm 1.23 leaves a file, or no header to judge by
  kCutShort,        // shorter than its header says, and it lacks what it holds: damaged
  kUnwrittenEnd,    // shorter than its header says by free space only
  kDirectoryAtEnd,  // its directory ends where the file does
};

// Judges the file open as `fd`, `size` bytes long. A short file is read
// through (its directory and every bucket) to tell the two kinds apart.
FileEnd JudgeFileEnd(int fd, std::int64_t size);

// Gives a kUnwrittenEnd or kDirectoryAtEnd file the end gdbm 1.23 opens:
// zeros up to the header's end, and after a directory at the end one more
// block that the header takes in first, as gdbm's next new block would
// be. Nothing the file holds changes, and a run killed between the two
// writes leaves a file of the first kind. The file's new size in `size`;
// false when a write failed (errno set).
bool EndAsGdbmOpens(int fd, FileEnd end, std::int64_t* size);

}  // namespace dova
