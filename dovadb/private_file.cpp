/*
 * Copies a file through a buffer and finds the folder of a path, with the system differences held
 * in small wrappers. CopyWholeFile relies on CopyByReading on Windows, and on POSIX when
 * copy_file_range is not supported. Copying starts at the current position of both files; the
 * target is rewound only after a complete copy.
 */
#include "private_file.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cerrno>
#include <vector>

namespace dovadb {
namespace {

#ifdef _WIN32
long long ReadSome(int fd, char* buffer, size_t size) {
  return _read(fd, buffer, static_cast<unsigned>(size));
}
long long WriteSome(int fd, const char* buffer, size_t size) {
  return _write(fd, buffer, static_cast<unsigned>(size));
}
bool Rewind(int fd) { return _lseeki64(fd, 0, SEEK_SET) == 0; }
constexpr const char* kSeparators = "\\/";
#else
long long ReadSome(int fd, char* buffer, size_t size) { return ::read(fd, buffer, size); }
long long WriteSome(int fd, const char* buffer, size_t size) { return ::write(fd, buffer, size); }
bool Rewind(int fd) { return ::lseek(fd, 0, SEEK_SET) == 0; }
constexpr const char* kSeparators = "/";
#endif

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    // A write may take only part of the data, so the loop goes on after the part taken; a result
    // of 0 counts as failure, or the loop might never end.
    const long long written = WriteSome(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

}  // namespace

std::int64_t CopyByReading(int from, int to) {
  std::vector<char> buffer(1 << 20);
  std::int64_t total = 0;
  for (;;) {
    const long long got = ReadSome(from, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    if (!WriteAll(to, buffer.data(), static_cast<size_t>(got))) return -1;
    total += got;
  }
  return Rewind(to) ? total : -1;
}

std::string FolderOf(const std::string& path) {
  const size_t last = path.find_last_of(kSeparators);
  if (last == std::string::npos) return ".";
  // For /a.db the separator itself is the folder, where cutting at 0 would leave an empty name;
  // data/a.db gives data.
  if (last == 0) return path.substr(0, 1);
  return path.substr(0, last);
}

}  // namespace dovadb
