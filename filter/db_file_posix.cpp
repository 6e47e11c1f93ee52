#include <dirent.h>
#include <fcntl.h>

#include "db_file.h"

namespace dova {

int OpenDatabaseDescriptor(const std::string& path) {
  return open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0664);
}

std::vector<std::string> FolderEntries(const std::string& dir) {
  std::vector<std::string> names;
  DIR* folder = opendir(dir.c_str());
  if (folder == nullptr) return names;
  while (const dirent* entry = readdir(folder)) names.emplace_back(entry->d_name);
  closedir(folder);
  return names;
}

bool CompactDatabase(GDBM_FILE& dbf, const std::string&) {
  // gdbm writes a compact copy and renames it over the file; the lock file
  // beside the database keeps other runs out meanwhile.
  return gdbm_reorganize(dbf) == 0;
}

bool RecoverDatabase(GDBM_FILE& dbf, const std::string&, gdbm_recovery& report) {
  // Like reorganising, gdbm renames the mended copy over the file.
  return gdbm_recover(dbf, &report, GDBM_RCVR_DEFAULT) == 0;
}

}  // namespace dova
