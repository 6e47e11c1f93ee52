#pragma once

#include <string>
#include <vector>

#include <gdbm.h>

namespace dova {

// Opens (creating with permissions 0664) the file of a database for
// reading and writing, as a descriptor gdbm can take over: binary, not
// inherited by child processes. -1 on failure, with errno set.
int OpenDatabaseDescriptor(const std::string& path);

// Names of the entries of folder `dir` (empty when it cannot be read).
std::vector<std::string> FolderEntries(const std::string& dir);

// Block size of every database file dova creates, on each platform alike
// (gdbm for Windows finds none of its own), so either one's files open on
// the other. A file keeps the block size it was made with until a
// compaction writes it anew. A check run reads the header block, the hash
// directory (at least one block, then growing with the records) and one
// bucket block, each into fresh memory. Time a check run held the lock,
// measured by block size:
//   records     4 KiB    8 KiB    16 KiB
//   100,000     216 us   259 us   356 us
//   1,000,000   441 us   345 us   361 us
// 8 KiB blocks halve the directory of a large database and cost a small
// one little.
inline constexpr int kNewDatabaseBlockSize = 8192;
inline int DatabaseBlockSize() { return kNewDatabaseBlockSize; }

// Shrinks the database at `path` after deletions, under its lock. `dbf`
// may be replaced by a handle on the new file; it stays usable either
// way. False when the file was left as it was.
bool CompactDatabase(GDBM_FILE& dbf, const std::string& path);

// Mends the database at `path` that a killed run left half written, under
// its lock, filling `report`. `dbf` may be replaced by a handle on the
// mended file. False when it could not be mended.
bool RecoverDatabase(GDBM_FILE& dbf, const std::string& path, gdbm_recovery& report);

}  // namespace dova
