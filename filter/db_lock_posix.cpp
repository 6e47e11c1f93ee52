#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "db_file.h"
#include "db_lock.h"
#include "db_lock_platform.h"
#include "kill_point.h"

namespace dova {
namespace {

// A lock file may be replaced under a waiting run (an administrator
// removing what looks like a stale lock); each time, the run locks again.
constexpr int kRelocks = 100;

int Wait(int fd) {
  int rc;
  do {
    rc = flock(fd, LOCK_EX);
  } while (rc < 0 && errno == EINTR);
  return rc;
}

// Run as the superuser (a scheduled cleanup), the lock file gets the
// database's owner, group and permissions, or the data folder's owner and
// group if there is no database yet, so that the mail server's own runs
// can still open it.
void GiveToDatabaseOwner(int fd, const std::string& database_path) {
  if (geteuid() != 0) return;
  struct stat owner {};
  mode_t mode = 0664;
  if (stat(database_path.c_str(), &owner) == 0) {
    mode = owner.st_mode & 0666;
  } else if (stat(SplitPath(database_path).first.c_str(), &owner) != 0) {
    return;
  }
  struct stat lock {};
  if (fstat(fd, &lock) != 0) return;
  if ((lock.st_uid != owner.st_uid || lock.st_gid != owner.st_gid) &&
      fchown(fd, owner.st_uid, owner.st_gid) != 0)
    return;
  if ((lock.st_mode & 0777) != mode) fchmod(fd, mode);
}

// The database itself, locked where no lock file can be made.
int LockDatabaseItself(const std::string& database_path) {
  const int fd = open(database_path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return -1;
  struct flock whole_file {};
  whole_file.l_type = F_WRLCK;
  whole_file.l_whence = SEEK_SET;  // start 0, length 0: the whole file
  int rc;
  do {
    rc = fcntl(fd, F_SETLKW, &whole_file);
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) {
    const int saved = errno;
    close(fd);
    errno = saved;
    return -1;
  }
  return fd;
}

}  // namespace

std::optional<DbLock> DbLock::Acquire(const std::string& database_path) {
  const std::string lock_path = database_path + ".lock";
  for (int attempt = 0; attempt < kRelocks; ++attempt) {
    DOVA_KILL_POINT();  // may create the lock file
    bool writable = true;
    int fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0664);
    if (fd < 0 && errno == EACCES) {
      // A lock file left by another account that this one may not write
      // still locks, only without the mark; none at all in a folder this
      // account may not write means that the database itself is locked.
      writable = false;
      fd = open(lock_path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0 && errno == ENOENT) errno = EACCES;
    }
    if (fd < 0) {
      if (errno != EACCES && errno != EROFS) return std::nullopt;
      const int database = LockDatabaseItself(database_path);
      if (database < 0) return std::nullopt;
      return DbLock(database, true, false);
    }
    if (writable) GiveToDatabaseOwner(fd, database_path);
    if (Wait(fd) < 0) {
      const int saved = errno;
      close(fd);
      errno = saved;
      return std::nullopt;
    }
    if (NamesSameFile(fd, lock_path)) {
      DbLock lock(fd, false, writable);
      lock.ReadMark();
      return lock;
    }
    close(fd);
  }
  errno = EAGAIN;
  return std::nullopt;
}

DbLock::~DbLock() {
  // Closing the descriptor releases the lock.
  if (handle_ != kNone) close(static_cast<int>(handle_));
}

namespace lock_platform {

const std::int64_t kBootStartTolerance = 2;

std::int64_t BootStarted() {
  timespec wall{}, since_boot{};
  // Asked of the kernel directly, as in wall_clock_posix.cpp.
  syscall(SYS_clock_gettime, CLOCK_REALTIME, &wall);
  syscall(SYS_clock_gettime, CLOCK_BOOTTIME, &since_boot);
  return static_cast<std::int64_t>(wall.tv_sec) - since_boot.tv_sec;
}

std::string BootId() {
  char id[64] = {};
  const int fd = open("/proc/sys/kernel/random/boot_id", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  const ssize_t got = read(fd, id, sizeof id - 1);
  close(fd);
  std::string text(id, got > 0 ? static_cast<std::size_t>(got) : 0);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

long ReadStart(std::intptr_t handle, char* buffer, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n =
        pread(static_cast<int>(handle), buffer + got, size - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<long>(got);
}

bool WriteStart(std::intptr_t handle, const std::string& text) {
  return pwrite(static_cast<int>(handle), text.data(), text.size(), 0) ==
         static_cast<ssize_t>(text.size());
}

}  // namespace lock_platform
}  // namespace dova
