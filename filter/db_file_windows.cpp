#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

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

// Replaces the database at `path` by the closed file `copy_path` in one
// step, after closing `dbf`, and opens the result as `dbf`. False, with
// the copy removed and the old file reopened, when it could not replace it.
bool ReplaceWithCopy(GDBM_FILE& dbf, const std::string& path, const std::string& copy_path) {
  gdbm_close(dbf);
  const bool replaced = MoveFileExA(copy_path.c_str(), path.c_str(),
                                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  if (!replaced) DeleteFileA(copy_path.c_str());
  // The handle is only null if even the file now under the name cannot
  // be opened again.
  dbf = OpenDatabaseFile(OpenDatabaseDescriptor(path), path, GDBM_WRITER, ReportFatal);
  return replaced;
}

// True when `copy_path` holds a whole database of `keys` records.
bool IsWholeCopy(const std::string& copy_path, size_t keys) {
  GdbmFile copy(OpenDatabaseFile(OpenDatabaseDescriptor(copy_path), copy_path, GDBM_READER,
                                 nullptr));
  gdbm_count_t count = 0;
  return copy.get() != nullptr && !gdbm_needs_recovery(copy.get()) &&
         gdbm_count(copy.get(), &count) == 0 && count == keys;
}

// The folder part of `path` and its file name.
std::pair<std::string, std::string> SplitPath(const std::string& path) {
  const size_t last = path.find_last_of("\\/");
  if (last == std::string::npos) return {".", path};
  return {path.substr(0, last), path.substr(last + 1)};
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

// gdbm_reorganize cannot work here: Windows will not rename a file over
// one that is open. So the live records are copied into a new file beside
// the database, both are closed, and the copy replaces the database in one
// step. The caller holds the lock file throughout, so a run waiting for it
// opens the database only when it is whole again: the old file or the
// compact one, never a half-made one.
bool CompactDatabase(GDBM_FILE& dbf, const std::string& path) {
  std::string copy_path;
  if (!WriteCompactCopy(dbf, path, copy_path)) return false;
  return ReplaceWithCopy(dbf, path, copy_path);
}

// gdbm_recover writes the mended copy "<path>.XXXXXX" in full, syncs and
// closes it, and only then fails, as reorganising does, at renaming it
// over the open file. The copy is the one entry of the folder that was
// not there before; if it holds every recovered record it replaces the
// file as a compact copy does.
bool RecoverDatabase(GDBM_FILE& dbf, const std::string& path, gdbm_recovery& report) {
  const auto [folder, name] = SplitPath(path);
  const std::vector<std::string> before = FolderEntries(folder);
  if (gdbm_recover(dbf, &report, GDBM_RCVR_DEFAULT) == 0) return true;
  for (const std::string& entry : FolderEntries(folder)) {
    if (entry.rfind(name + ".", 0) != 0 || entry.size() != name.size() + 7) continue;
    if (std::find(before.begin(), before.end(), entry) != before.end()) continue;
    const std::string copy_path = folder + "\\" + entry;
    if (IsWholeCopy(copy_path, report.recovered_keys))
      return ReplaceWithCopy(dbf, path, copy_path);
    DeleteFileA(copy_path.c_str());
    return false;
  }
  return false;
}

}  // namespace dova
