/*
 * Opens a command's records for reading or changing, from the shared store when the request holds
 * an address for it and from dova's database files otherwise. For a file, TakeSnapshot copies it
 * under its lock and lets the lock go before the records are read, while OpenLive keeps the lock
 * as long as the caller keeps the result. OpenForChanges puts either source behind RecordChanges.
 * To the two reading calls a file that does not exist yet is no failure: they return a result with
 * a null store, which the caller must test before use.
 */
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
#include "owned_descriptor.h"
#include "private_file.h"
#include "read_only_store.h"
#include "shared_records.h"

namespace dovadb {
namespace {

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
  // Only ENOENT counts as absent. Any other error, such as a missing permission, is a failure, so
  // that an unreadable database is not taken for an empty one.
  absent = fd < 0 && errno == ENOENT;
  if (fd < 0 && !absent) ReportUnopenedDatabase(path, errno);
  return fd;
}

// A database file held open as dova holds it.
class FileChanges : public RecordChanges {
 public:
  // db must not be null, as the methods use it unchecked; OpenForChanges tests it first.
  explicit FileChanges(std::unique_ptr<dova::Database> db) : db_(std::move(db)) {}
  Fetched Fetch(const std::string& key, std::string* value) override {
    return db_->Fetch(key, value);
  }
  Fetched FetchRaw(const std::string& raw_key, std::string* value) override {
    return db_->FetchRaw(raw_key, value);
  }
  bool ForEachRawRecord(const std::function<void()>& restart, const RawVisit& visit) override {
    // restart runs at the head of each pass, so the caller can drop what a broken first pass gave
    // it. Without that, records seen before the damage would be counted or collected twice.
    const auto walk = [&] {
      restart();
      return db_->ForEachRecord(
                 [&](std::size_t, std::string_view raw_key, std::string_view raw_value) {
                   visit(raw_key, raw_value);
                   return true;
                 }) == dova::Database::Walk::kDone;
    };
    // At most two passes: when the first does not end in kDone, Heal is tried once and the second
    // pass runs only if it succeeded.
    if (walk() || (db_->Heal() && walk())) return true;
    std::fprintf(stderr, "unable to walk DB file: file='%s'\n", PrintablePath(db_->path()).c_str());
    return false;
  }
  bool Store(const std::string& key, const std::string& value) override {
    return db_->Store(key, value);
  }
  bool DeleteRaw(const std::string& raw_key) override { return db_->DeleteRaw(raw_key); }

 private:
  std::unique_ptr<dova::Database> db_;
};

const std::string& PathOf(const Request& request, Records which) {
  return which == Records::kLame ? request.files.lame : request.files.greylist;
}

SharedRecords::Kind KindOf(Records which) {
  return which == Records::kLame ? SharedRecords::Kind::kLame : SharedRecords::Kind::kGreylist;
}

std::optional<Snapshot> TakeFileSnapshot(const std::string& path) {
  int copy = -1;
  Snapshot snapshot;
  snapshot.name = path;
  {
    // Declared first in the block, so it is released last: both descriptors below are closed, or
    // handed on, while the lock is still held.
    std::optional<dova::DbLock> lock = Lock(path);
    if (!lock) return std::nullopt;
    bool absent = false;
    dova::OwnedDescriptor live(OpenExisting(path, absent));
    if (absent) return snapshot;
    if (live.get() < 0) return std::nullopt;
    dova::OwnedDescriptor fresh(OpenPrivateFile(FolderOf(path)));
    if (fresh.get() < 0) {
      std::fprintf(stderr, "unable to copy DB file: file='%s' error='%s'\n",
                   PrintablePath(path).c_str(), std::strerror(errno));
      return std::nullopt;
    }
    snapshot.bytes = CopyWholeFile(live.get(), fresh.get());
    // A negative size marks a failed copy. The snapshot is given up then, since a partial copy
    // could pass for a smaller database.
    if (snapshot.bytes < 0) {
      std::fprintf(stderr, "unable to copy DB file: file='%s' error='%s'\n",
                   PrintablePath(path).c_str(), std::strerror(errno));
      return std::nullopt;
    }
    // Taken out of its guard, which would otherwise close the copy at the end of this block,
    // before ReadOnlyStore::Open gets it.
    copy = fresh.release();
  }
  // The lock is gone: from here on check runs go on while the copy is read.
  snapshot.store = ReadOnlyStore::Open(copy, path, true);
  if (!snapshot.store) return std::nullopt;
  return snapshot;
}

std::optional<Snapshot> TakeStoreSnapshot(const dova::SharedStore& shared, Records which) {
  std::unique_ptr<SharedRecords> records = SharedRecords::Open(shared, KindOf(which));
  // Load reads all records now: bytes() is known only after it, and later walks run from memory
  // without asking the server again.
  if (!records || !records->Load()) return std::nullopt;
  Snapshot snapshot;
  snapshot.name = records->name();
  // The lame records are the fields of one hash beside the greylist.
  if (which == Records::kLame) snapshot.name.append(" ").append(dova::kLameHash);
  snapshot.bytes = records->bytes();
  // Moved last, because the name and the size above are still read through records.
  snapshot.store = std::move(records);
  return snapshot;
}

std::optional<LiveStore> OpenLiveFile(const std::string& path) {
  std::optional<dova::DbLock> lock = Lock(path);
  if (!lock) return std::nullopt;
  bool absent = false;
  const int fd = OpenExisting(path, absent);
  // The lock moves into the result before the first return of it, so a caller told that the file
  // is absent holds the lock too. The failure returns below drop live and release the lock with
  // it.
  LiveStore live{std::move(*lock), nullptr};
  if (absent) return live;
  if (fd < 0) return std::nullopt;
  live.store = ReadOnlyStore::Open(fd, path, false);
  if (!live.store) return std::nullopt;
  return live;
}

}  // namespace

std::optional<Snapshot> TakeSnapshot(const Request& request, Records which) {
  if (request.shared.address.empty()) return TakeFileSnapshot(PathOf(request, which));
  return TakeStoreSnapshot(request.shared, which);
}

std::optional<LiveStore> OpenLive(const Request& request) {
  if (request.shared.address.empty()) return OpenLiveFile(request.files.greylist);
  // lock stays empty, as there is no file to hold. Nothing is loaded ahead either: each Fetch asks
  // the server, so two fetches may see different moments.
  LiveStore live;
  live.store = SharedRecords::Open(request.shared, SharedRecords::Kind::kGreylist);
  if (!live.store) return std::nullopt;
  return live;
}

std::unique_ptr<RecordChanges> OpenForChanges(const Request& request, Records which,
                                              dova::Database::Use use) {
  // use matters to a database file only; the shared store is opened the same way for any value. A
  // null result passes on as the failure.
  if (!request.shared.address.empty()) return SharedRecords::Open(request.shared, KindOf(which));
  std::unique_ptr<dova::Database> db = dova::Database::Open(PathOf(request, which), use);
  if (!db) return nullptr;
  return std::make_unique<FileChanges>(std::move(db));
}

}  // namespace dovadb
