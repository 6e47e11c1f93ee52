// The baseline for cleanup: the same walk, deletions and reorganisation
// written straight against gdbm, with the same lock file, and nothing else.
#include <fcntl.h>
#include <gdbm.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::string path = argv[1];
  int lock = open((path + ".lock").c_str(), O_RDWR | O_CREAT, 0664);
  struct flock whole {};
  whole.l_type = F_WRLCK;
  if (lock < 0 || fcntl(lock, F_SETLKW, &whole) != 0) return 1;
  GDBM_FILE dbf = gdbm_open(path.c_str(), 0, GDBM_WRCREAT | GDBM_NOLOCK, 0664, nullptr);
  if (!dbf) return 1;
  // Keys are collected first and deleted after the walk, since a deletion can rearrange gdbm's
  // hash table and make gdbm_nextkey miss entries.
  std::vector<std::string> doomed;
  datum key = gdbm_firstkey(dbf);
  while (key.dptr) {
    datum value = gdbm_fetch(dbf, key);
    // strstr needs the terminating NUL stored with each value. The key keeps its full stored
    // length, NUL included, so the later delete matches it.
    if (value.dptr && std::strstr(value.dptr, "mtime=1,")) doomed.emplace_back(key.dptr, key.dsize);
    std::free(value.dptr);
    // The successor is found from the current key, which can be freed only afterwards.
    datum next = gdbm_nextkey(dbf, key);
    std::free(key.dptr);
    key = next;
  }
  for (const std::string& k : doomed)
    gdbm_delete(dbf, datum{const_cast<char*>(k.data()), static_cast<int>(k.size())});
  if (!doomed.empty()) gdbm_reorganize(dbf);
  gdbm_close(dbf);
  std::printf("%zu\n", doomed.size());
  return 0;
}
