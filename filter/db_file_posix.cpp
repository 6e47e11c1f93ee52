#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <chrono>
#include <optional>
#include <climits>
#include <cstdlib>
#include <thread>

#include "db_file.h"
#include "kill_point.h"

namespace dova {
namespace {

// Retries a call that a signal interrupted.
template <typename Call>
auto Retry(Call call) {
  decltype(call()) rc;
  do {
    rc = call();
  } while (rc < 0 && errno == EINTR);
  return rc;
}

// Makes a rename or a new name in `folder` durable.
void SyncFolder(const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

bool CopyContents(int from, int to) {
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = Retry([&] { return read(from, buffer, sizeof buffer); });
    if (got < 0) return false;
    if (got == 0) return true;
    if (!WriteAll(to, buffer, static_cast<std::size_t>(got))) return false;
  }
}

// A new database created by the superuser (a scheduled cleanup) belongs
// to the data folder's owner and group, as the lock file does, so that
// the mail server's own runs can still write it.
void GiveToFolderOwner(int fd, const std::string& path) {
  struct stat folder {};
  if (geteuid() != 0 || stat(SplitPath(path).first.c_str(), &folder) != 0) return;
  if (fchown(fd, folder.st_uid, folder.st_gid) != 0) {
    // Left the superuser's: the file is still usable by this run.
  }
}

}  // namespace

int OpenDatabaseDescriptor(const std::string& path) {
  DOVA_KILL_POINT();  // may create the file
  // Not blocking: a FIFO put in the database's place must not hold the
  // run up before it is refused. The flag is left set: it has no effect on
  // a regular file's reads, writes and locks.
  const int fd = Retry([&] {
    return open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0664);
  });
  if (fd < 0) return -1;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    errno = EINVAL;
    return -1;
  }
  if (st.st_size == 0) GiveToFolderOwner(fd, path);
  return fd;
}

void CloseDescriptor(int fd) {
  if (fd >= 0) close(fd);
}

bool LockDatabaseDescriptor(int fd, int wait_ms) {
  // gdbm's own lock is flock(); it never waits, so a holder seen here is
  // another program that keeps the file open for writing. The clock is
  // read only once the lock was refused: nearly every run gets it at once.
  std::optional<std::chrono::steady_clock::time_point> give_up;
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    const auto now = std::chrono::steady_clock::now();
    if (!give_up) give_up = now + std::chrono::milliseconds(wait_ms);
    if (now >= *give_up) {
      errno = EWOULDBLOCK;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void UnlockDatabaseDescriptor(int) {
  // Closing the descriptor gives the lock up.
}

bool NamesSameFile(int fd, const std::string& path, std::int64_t* open_size) {
  struct stat open_file {
  }, named{};
  const bool same = fstat(fd, &open_file) == 0 && stat(path.c_str(), &named) == 0 &&
                    open_file.st_dev == named.st_dev && open_file.st_ino == named.st_ino;
  if (same && open_size != nullptr) *open_size = open_file.st_size;
  return same;
}

ReadResult ReadAt(int fd, std::int64_t offset, void* buffer, std::size_t size) {
  auto* at = static_cast<char*>(buffer);
  while (size > 0) {
    const ssize_t got = Retry([&] { return pread(fd, at, size, offset); });
    if (got < 0) return ReadResult::kFailed;
    if (got == 0) {
      errno = 0;
      return ReadResult::kShort;
    }
    at += got;
    offset += got;
    size -= static_cast<std::size_t>(got);
  }
  return ReadResult::kRead;
}

bool WriteAt(int fd, std::int64_t offset, const void* data, std::size_t size) {
  DOVA_KILL_POINT();
  const auto* at = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t put = Retry([&] { return pwrite(fd, at, size, offset); });
    if (put < 0) return false;
    at += put;
    offset += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

std::int64_t FileSize(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 ? st.st_size : -1;
}

std::vector<std::string> FolderEntries(const std::string& dir) {
  std::vector<std::string> names;
  DIR* folder = opendir(dir.c_str());
  if (folder == nullptr) return names;
  while (const dirent* entry = readdir(folder)) names.emplace_back(entry->d_name);
  closedir(folder);
  return names;
}

std::pair<std::string, std::string> SplitPath(const std::string& path) {
  const size_t last = path.find_last_of('/');
  if (last == std::string::npos) return {".", path};
  return {last == 0 ? "/" : path.substr(0, last), path.substr(last + 1)};
}

int CreateTempBeside(const std::string& target, std::string& temp_path) {
  DOVA_KILL_POINT();
  temp_path = target + std::string(kTempMark) + "XXXXXX";
  return mkostemp(temp_path.data(), O_CLOEXEC);
}

bool WriteAll(int fd, const void* data, std::size_t size) {
  DOVA_KILL_POINT();
  const auto* at = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t put = Retry([&] { return write(fd, at, size); });
    if (put < 0) return false;
    at += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

bool SetFileSize(int fd, std::int64_t size) {
  DOVA_KILL_POINT();
  // Reserving the space finds a full disk before anything is written;
  // file systems that cannot reserve get the plain size.
  const int rc = posix_fallocate(fd, 0, size);
  if (rc == 0) return true;
  if (rc != EOPNOTSUPP && rc != EINVAL) {
    errno = rc;
    return false;
  }
  return Retry([&] { return ftruncate(fd, size); }) == 0;
}

bool SyncFile(int fd) {
  return Retry([&] { return fsync(fd); }) == 0;
}

void CopyOwnerAndMode(int from, int to) {
  struct stat st {};
  if (fstat(from, &st) != 0) return;
  // Only the superuser may give a file away; a failure leaves the new
  // file the writer's own, as any file it creates.
  if (fchown(to, st.st_uid, st.st_gid) != 0) {
    // kept as it is
  }
  fchmod(to, st.st_mode & 07777);
}

bool PutInPlace(const std::string& temp_path, const std::string& target) {
  DOVA_KILL_POINT();
  if (std::rename(temp_path.c_str(), target.c_str()) != 0) return false;
  SyncFolder(SplitPath(target).first);
  return true;
}

bool KeepCopy(const std::string& target, const std::string& copy_path) {
  DOVA_KILL_POINT();
  if (link(target.c_str(), copy_path.c_str()) == 0) return true;
  if (errno == EEXIST) return false;
  const int from = open(target.c_str(), O_RDONLY | O_CLOEXEC);
  if (from < 0) return false;
  const int to = open(copy_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  bool kept = to >= 0 && CopyContents(from, to) && SyncFile(to);
  if (to >= 0) {
    CopyOwnerAndMode(from, to);
    close(to);
    if (!kept) unlink(copy_path.c_str());
  }
  close(from);
  return kept;
}

bool RemoveFile(const std::string& path) {
  DOVA_KILL_POINT();
  return unlink(path.c_str()) == 0;
}

std::string FinalPath(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return path;
  std::string target(resolved);
  std::free(resolved);
  return target;
}

}  // namespace dova
