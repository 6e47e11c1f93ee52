#include "store_access.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "escape.h"
#include "private_file.h"

namespace dovadb {
namespace {

// A descriptor closed when it goes, unless handed on.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
#ifdef _WIN32
    if (fd_ >= 0) _close(fd_);
#else
    if (fd_ >= 0) ::close(fd_);
#endif
  }
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// dova's own line names the file alone; the administrator at a terminal
// also gets the reason.
void ReportUnopenedDatabase(const std::string& path, int error) {
  std::fprintf(stderr, "unable to open DB file: file='%s' error='%s'\n",
               PrintablePath(path).c_str(), std::strerror(error));
}

// The lock of the database at `path`, as every run of dova takes it.
std::optional<dova::DbLock> Lock(const std::string& path) {
  std::optional<dova::DbLock> lock = dova::DbLock::Acquire(path);
  if (!lock) ReportUnopenedDatabase(path, errno);
  return lock;
}

// The file itself, opened for reading under its lock: -1 with `absent`
// set when it does not exist yet, -1 with its line written on failure.
int OpenExisting(const std::string& path, bool& absent) {
  const int fd = OpenForReading(path);
  absent = fd < 0 && errno == ENOENT;
  if (fd < 0 && !absent) ReportUnopenedDatabase(path, errno);
  return fd;
}

}  // namespace

std::optional<Snapshot> TakeSnapshot(const std::string& path) {
  int copy = -1;
  Snapshot snapshot;
  {
    std::optional<dova::DbLock> lock = Lock(path);
    if (!lock) return std::nullopt;
    bool absent = false;
    Descriptor live(OpenExisting(path, absent));
    if (absent) return snapshot;
    if (live.get() < 0) return std::nullopt;
    Descriptor fresh(OpenPrivateFile(FolderOf(path)));
    if (fresh.get() < 0) {
      std::fprintf(stderr, "unable to copy DB file: file='%s' error='%s'\n",
                   PrintablePath(path).c_str(), std::strerror(errno));
      return std::nullopt;
    }
    snapshot.bytes = CopyWholeFile(live.get(), fresh.get());
    if (snapshot.bytes < 0) {
      std::fprintf(stderr, "unable to copy DB file: file='%s' error='%s'\n",
                   PrintablePath(path).c_str(), std::strerror(errno));
      return std::nullopt;
    }
    copy = fresh.release();
  }
  // The lock is gone: from here on check runs go on while the copy is read.
  snapshot.store = ReadOnlyStore::Open(copy, path, true);
  if (!snapshot.store) return std::nullopt;
  return snapshot;
}

std::optional<LiveStore> OpenLive(const std::string& path) {
  std::optional<dova::DbLock> lock = Lock(path);
  if (!lock) return std::nullopt;
  bool absent = false;
  const int fd = OpenExisting(path, absent);
  LiveStore live{std::move(*lock), nullptr};
  if (absent) return live;
  if (fd < 0) return std::nullopt;
  live.store = ReadOnlyStore::Open(fd, path, false);
  if (!live.store) return std::nullopt;
  return live;
}

}  // namespace dovadb
