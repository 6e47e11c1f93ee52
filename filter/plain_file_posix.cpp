/*
 * Carries the descriptor calls over to POSIX, repeating a read or write that a signal interrupted
 * before it moved any bytes; a failed open passes its -1 on, which PlainFile takes as not open.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "plain_file.h"

namespace dova {

PlainFile PlainFile::OpenForReading(const std::string& path) {
  return PlainFile(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
}

PlainFile PlainFile::CreateForWriting(const std::string& path) {
  return PlainFile(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
}

bool CloseFile(int fd) {
  // After an interrupted close the descriptor is gone on Linux: never retried.
  return ::close(fd) == 0;
}

long ReadSome(int fd, char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd, buffer, size);
    if (n >= 0 || errno != EINTR) return static_cast<long>(n);
  }
}

bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    // A zero count ends the loop too, as repeating it might never make progress.
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace dova
