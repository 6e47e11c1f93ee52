#pragma once

#include <string>

#include <gdbm.h>

namespace dova {

// Opens (creating with permissions 0664) the file of a database for
// reading and writing, as a descriptor gdbm can take over: binary, not
// inherited by child processes. -1 on failure, with errno set.
int OpenDatabaseDescriptor(const std::string& path);

// Block size for new database files. 0 lets gdbm take the file system's;
// where the C library cannot tell it, gdbm would fall back to 1024.
#ifdef _WIN32
inline constexpr int kDatabaseBlockSize = 4096;
#else
inline constexpr int kDatabaseBlockSize = 0;
#endif

// Shrinks the database at `path`, open as `dbf`, after deletions. The
// caller holds its lock. Where the file has to be replaced while closed,
// `dbf` is reopened on the new file; it is null only when that failed.
// False when the file was left as it was.
bool CompactDatabase(GDBM_FILE& dbf, const std::string& path);

}  // namespace dova
