#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

#include "db_file.h"

namespace dova {
namespace {

void ReportFatal(const char* reason) { std::fprintf(stderr, "gdbm fatal: %s\n", reason); }

// A gdbm handle, closed when it goes.
class GdbmFile {
 public:
  explicit GdbmFile(GDBM_FILE dbf) : dbf_(dbf) {}
  GdbmFile(const GdbmFile&) = delete;
  GdbmFile& operator=(const GdbmFile&) = delete;
  ~GdbmFile() {
    if (dbf_ != nullptr) gdbm_close(dbf_);
  }
  GDBM_FILE get() const { return dbf_; }
  // Writes everything out and closes; false when the file may be incomplete.
  bool Close() {
    const bool synced = gdbm_sync(dbf_) == 0;
    const bool closed = gdbm_close(dbf_) == 0;
    dbf_ = nullptr;
    return synced && closed;
  }

 private:
  GDBM_FILE dbf_;
};

GDBM_FILE OpenDatabaseFile(int fd, const std::string& path, int flags,
                           void (*fatal)(const char*)) {
  if (fd < 0) return nullptr;
  GDBM_FILE dbf = gdbm_fd_open(fd, path.c_str(), DatabaseBlockSize(),
                               flags | GDBM_NOLOCK | GDBM_CLOERROR, fatal);
  if (dbf == nullptr) _close(fd);
  return dbf;
}

// Copies every record of `from` into the empty database `to`.
bool CopyRecords(GDBM_FILE from, GDBM_FILE to) {
  datum key = gdbm_firstkey(from);
  while (key.dptr != nullptr) {
    datum value = gdbm_fetch(from, key);
    const bool stored = value.dptr != nullptr && gdbm_store(to, key, value, GDBM_INSERT) == 0;
    std::free(value.dptr);
    if (!stored) {
      std::free(key.dptr);
      return false;
    }
    datum next = gdbm_nextkey(from, key);
    std::free(key.dptr);
    key = next;
  }
  return gdbm_last_errno(from) == GDBM_ITEM_NOT_FOUND;
}

// Writes the compact copy of `dbf` to a new file "<path>.XXXXXX" and names
// it in `copy_path`; false, with no copy left behind, when it could not be
// made whole. A run killed meanwhile leaves the copy, which the next
// cleanup removes as gdbm's own leftovers.
bool WriteCompactCopy(GDBM_FILE dbf, const std::string& path, std::string& copy_path) {
  copy_path = path + ".XXXXXX";
  const int fd = mkstemp(copy_path.data());
  if (fd < 0) return false;
  _setmode(fd, _O_BINARY);
  bool whole = false;
  {
    // No fatal callback: a failed write here only abandons the copy.
    GdbmFile copy(OpenDatabaseFile(fd, copy_path, GDBM_NEWDB, nullptr));
    whole = copy.get() != nullptr && CopyRecords(dbf, copy.get()) && copy.Close();
  }
  if (!whole) DeleteFileA(copy_path.c_str());
  return whole;
}

}  // namespace

int OpenDatabaseDescriptor(const std::string& path) {
  // Binary: in text mode the C library would turn bytes of the file into
  // line ends. Not inherited by child processes.
  return _open(path.c_str(), _O_RDWR | _O_CREAT | _O_BINARY | _O_NOINHERIT,
               _S_IREAD | _S_IWRITE);
}

std::vector<std::string> FolderEntries(const std::string& dir) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA entry;
  HANDLE search = FindFirstFileA((dir + "\\*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    names.emplace_back(entry.cFileName);
  } while (FindNextFileA(search, &entry));
  FindClose(search);
  return names;
}

// Without a block size in its file status gdbm would fall back to 1024.
int DatabaseBlockSize() { return 4096; }

// gdbm_reorganize cannot work here: Windows will not rename a file over
// one that is open. So the live records are copied into a new file beside
// the database, both are closed, and the copy replaces the database in one
// step. The caller holds the lock file throughout, so a run waiting for it
// opens the database only when it is whole again: the old file or the
// compact one, never a half-made one.
bool CompactDatabase(GDBM_FILE& dbf, const std::string& path) {
  std::string copy_path;
  if (!WriteCompactCopy(dbf, path, copy_path)) return false;
  gdbm_close(dbf);
  dbf = nullptr;
  const bool replaced = MoveFileExA(copy_path.c_str(), path.c_str(),
                                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  if (!replaced) DeleteFileA(copy_path.c_str());
  // The handle is only null if even the file now under the name cannot
  // be opened again.
  dbf = OpenDatabaseFile(OpenDatabaseDescriptor(path), path, GDBM_WRITER, ReportFatal);
  return replaced;
}

}  // namespace dova
