// Linux side of the file-format tests: writes the sample records into a
// new gdbm file, checks that a file holds exactly them, lists a file's
// text records sorted by key, one "KEY VALUE" line each, or prints a
// file's block size.
//   gdbm_peer write|check|list|blocksize FILE
#include <gdbm.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "sample_records.h"

namespace {

datum Datum(const std::string& s) {
  return datum{const_cast<char*>(s.data()), static_cast<int>(s.size())};
}

int Write(const char* path) {
  GDBM_FILE db = gdbm_open(path, 4096, GDBM_NEWDB, 0664, nullptr);
  if (!db) return std::fprintf(stderr, "open %s: %s\n", path, gdbm_strerror(gdbm_errno)), 1;
  for (const auto& [key, value] : gdbm_samples::Records())
    if (gdbm_store(db, Datum(key), Datum(value), GDBM_REPLACE) != 0)
      return std::fprintf(stderr, "store failed\n"), 1;
  return gdbm_close(db) == 0 ? 0 : 1;
}

// Every record of the file at `path`, or false when it cannot be read.
bool ReadAll(const char* path, std::map<std::string, std::string>& found) {
  GDBM_FILE db = gdbm_open(path, 0, GDBM_READER | GDBM_NOLOCK, 0, nullptr);
  if (!db) return std::fprintf(stderr, "open %s: %s\n", path, gdbm_strerror(gdbm_errno)), false;
  for (datum key = gdbm_firstkey(db); key.dptr;) {
    datum value = gdbm_fetch(db, key);
    if (!value.dptr) return std::fprintf(stderr, "fetch failed\n"), false;
    found[std::string(key.dptr, key.dsize)] = std::string(value.dptr, value.dsize);
    std::free(value.dptr);
    datum next = gdbm_nextkey(db, key);
    std::free(key.dptr);
    key = next;
  }
  gdbm_close(db);
  return true;
}

int Check(const char* path) {
  std::map<std::string, std::string> found;
  if (!ReadAll(path, found)) return 1;
  auto expected = gdbm_samples::Records();
  if (found != std::map<std::string, std::string>(expected.begin(), expected.end()))
    return std::fprintf(stderr, "%s: %zu records, not the %zu expected\n", path, found.size(),
                        expected.size()),
           1;
  return 0;
}

int List(const char* path) {
  std::map<std::string, std::string> found;
  if (!ReadAll(path, found)) return 1;
  for (const auto& [key, value] : found) std::printf("%s %s\n", key.c_str(), value.c_str());
  return 0;
}

int BlockSize(const char* path) {
  GDBM_FILE db = gdbm_open(path, 0, GDBM_READER | GDBM_NOLOCK, 0, nullptr);
  if (!db) return std::fprintf(stderr, "open %s: %s\n", path, gdbm_strerror(gdbm_errno)), 1;
  int size = 0;
  const int rc = gdbm_setopt(db, GDBM_GETBLOCKSIZE, &size, sizeof size);
  gdbm_close(db);
  if (rc != 0) return std::fprintf(stderr, "%s: no block size\n", path), 1;
  std::printf("%d\n", size);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "write") == 0) return Write(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "check") == 0) return Check(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "list") == 0) return List(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "blocksize") == 0) return BlockSize(argv[2]);
  std::fprintf(stderr, "use: %s write|check|list|blocksize FILE\n", argv[0]);
  return 2;
}
