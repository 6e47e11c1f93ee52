#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "private_file.h"

namespace dovadb {

int OpenForReading(const std::string& path) { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); }

int OpenPrivateFile(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
  // A file system without unnamed files: a named one, unlinked at once.
  std::string name = folder + "/dovadb-snapshot.XXXXXX";
  const int named = ::mkostemp(name.data(), O_CLOEXEC);
  if (named >= 0) ::unlink(name.c_str());
  return named;
}

// The kernel copies without passing the bytes through this process, and
// shares the blocks where the file system can.
std::int64_t CopyWholeFile(int from, int to) {
  std::int64_t total = 0;
  for (;;) {
    const ssize_t copied = ::copy_file_range(from, nullptr, to, nullptr, size_t{1} << 30, 0);
    if (copied < 0 && errno == EINTR) continue;
    if (copied < 0 && total == 0 &&
        (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL))
      return CopyByReading(from, to);
    if (copied < 0) return -1;
    if (copied == 0) break;
    total += copied;
  }
  return ::lseek(to, 0, SEEK_SET) == 0 ? total : -1;
}

}  // namespace dovadb
