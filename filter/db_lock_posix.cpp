#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "db_lock.h"

namespace dova {

std::optional<DbLock> DbLock::Acquire(const std::string& database_path) {
  std::string lock_path = database_path + ".lock";
  int fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0664);
  if (fd < 0) return std::nullopt;
  struct flock whole_file {};
  whole_file.l_type = F_WRLCK;
  whole_file.l_whence = SEEK_SET;  // start 0, length 0: the whole file
  int rc;
  do {
    rc = fcntl(fd, F_SETLKW, &whole_file);
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) {
    int saved = errno;
    close(fd);
    errno = saved;
    return std::nullopt;
  }
  return DbLock(fd);
}

DbLock::~DbLock() {
  // Closing the descriptor releases the lock.
  if (handle_ != kNone) close(static_cast<int>(handle_));
}

}  // namespace dova
