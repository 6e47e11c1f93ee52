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

// Block size for a new database file; 0 lets gdbm take the file system's.
int DatabaseBlockSize();

// Shrinks the database at `path` after deletions, under its lock. `dbf`
// may be replaced by a handle on the new file; it stays usable either
// way. False when the file was left as it was.
bool CompactDatabase(GDBM_FILE& dbf, const std::string& path);

// Mends the database at `path` that a killed run left half written, under
// its lock, filling `report`. `dbf` may be replaced by a handle on the
// mended file. False when it could not be mended.
bool RecoverDatabase(GDBM_FILE& dbf, const std::string& path, gdbm_recovery& report);

}  // namespace dova
