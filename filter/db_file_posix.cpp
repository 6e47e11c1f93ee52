#include <fcntl.h>

#include "db_file.h"

namespace dova {

int OpenDatabaseDescriptor(const std::string& path) {
  return open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0664);
}

bool CompactDatabase(GDBM_FILE& dbf, const std::string&) {
  // gdbm writes a compact copy and renames it over the file; the lock file
  // beside the database keeps other runs out meanwhile.
  return gdbm_reorganize(dbf) == 0;
}

}  // namespace dova
