#pragma once

#include <string>

#include <gdbm.h>

namespace dova {

// Opens (creating with permissions 0664) the file of a database for
// reading and writing, as a descriptor gdbm can take over: binary, not
// inherited by child processes. -1 on failure, with errno set.
int OpenDatabaseDescriptor(const std::string& path);

// Shrinks a database after deletions. The handle stays usable either way;
// false when the file was left as it was.
bool CompactDatabase(GDBM_FILE dbf);

}  // namespace dova
