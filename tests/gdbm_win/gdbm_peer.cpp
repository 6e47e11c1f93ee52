// Linux side of the file-format tests: writes the sample records into a
// new gdbm file, or checks that a file holds exactly them.
//   gdbm_peer write FILE | gdbm_peer check FILE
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

int Check(const char* path) {
  GDBM_FILE db = gdbm_open(path, 0, GDBM_READER, 0, nullptr);
  if (!db) return std::fprintf(stderr, "open %s: %s\n", path, gdbm_strerror(gdbm_errno)), 1;
  std::map<std::string, std::string> found;
  for (datum key = gdbm_firstkey(db); key.dptr;) {
    datum value = gdbm_fetch(db, key);
    if (!value.dptr) return std::fprintf(stderr, "fetch failed\n"), 1;
    found[std::string(key.dptr, key.dsize)] = std::string(value.dptr, value.dsize);
    std::free(value.dptr);
    datum next = gdbm_nextkey(db, key);
    std::free(key.dptr);
    key = next;
  }
  gdbm_close(db);
  auto expected = gdbm_samples::Records();
  if (found != std::map<std::string, std::string>(expected.begin(), expected.end()))
    return std::fprintf(stderr, "%s: %zu records, not the %zu expected\n", path, found.size(),
                        expected.size()), 1;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "write") == 0) return Write(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "check") == 0) return Check(argv[2]);
  std::fprintf(stderr, "use: %s write|check FILE\n", argv[0]);
  return 2;
}
