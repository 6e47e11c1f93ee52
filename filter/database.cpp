#include "database.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "db_failure.h"
#include "db_file.h"
#include "file_end.h"

namespace dova {
namespace {

// gdbm's own lock is held too, so that other gdbm programs (an
// administrator's gdbmtool) stay out; one that holds the file is waited
// for this long.
constexpr int kForeignHolderWaitMs = 5000;
// The database may be replaced while a run waits for gdbm's lock on it;
// the run then opens the file now under the name.
constexpr int kReopens = 10;

datum TextDatum(const std::string& text) {
  // The terminating zero byte is part of every stored key and value.
  return datum{const_cast<char*>(text.c_str()), static_cast<int>(text.size() + 1)};
}

datum RawDatum(const std::string& raw) {
  return datum{const_cast<char*>(raw.data()), static_cast<int>(raw.size())};
}

// Owns a datum that gdbm allocated.
struct OwnedDatum {
  datum d;
  ~OwnedDatum() { std::free(d.dptr); }
  std::string Bytes() const { return d.dptr ? std::string(d.dptr, d.dsize) : std::string(); }
};

void ReportDatabaseOpenFailure(const std::string& path) {
  std::fprintf(stderr, "unable to open DB file: file='%s'\n", path.c_str());
}

bool closing_in_place = false;

}  // namespace

extern "C" int dova_close_may_defer_sync(void) { return closing_in_place ? 1 : 0; }

std::unique_ptr<Database> Database::Open(const std::string& path, Use use) {
  std::optional<DbLock> lock = DbLock::Acquire(path);
  if (!lock) {
    ReportDatabaseOpenFailure(path);
    return nullptr;
  }
  std::unique_ptr<Database> db(new Database(path, std::move(*lock), use));
  if (!db->Attach()) {
    ReportDatabaseOpenFailure(path);
    return nullptr;
  }
  return db;
}

// Opens the file under the lock. A file its last holder did not leave
// whole, or that gdbm cannot use as it is, is mended first.
bool Database::Attach() {
  std::int64_t size = -1;
  fd_ = OpenDescriptor(&size);
  if (fd_ < 0) return false;
  if (size == 0) lock_.MarkChanging();  // gdbm writes the new file's first blocks
  if (size > 0 && lock_.left() == DbLock::Left::kChanging) return Mend(Reason::kInterrupted);
  if (size > 0 && lock_.left() == DbLock::Left::kBeforeRestart) return Mend(Reason::kRestart);
  if (size > 0 && !SettleFileEnd(&size)) return Mend(Reason::kDamaged);
  if (size > 0 && use_ == Use::kFewRecords) {
    in_place_size_ = size;
    return in_place_ = whole_ = true;
  }
  return UseGdbm();
}

// A file cut short is damaged. One that only ends where gdbm 1.23 would
// not open it is given the end it opens, without a word: nothing is lost.
bool Database::SettleFileEnd(std::int64_t* size) {
  const FileEnd end = JudgeFileEnd(fd_, *size);
  if (end == FileEnd::kCutShort) return false;
  if (!EndAsGdbmOpens(fd_, end, size)) EndOnSystemFailure(GDBM_FILE_WRITE_ERROR, errno);
  return true;
}

// gdbm doubles its directory into new blocks, which can end the file
// right after it; gdbm itself would then refuse the file.
void Database::LeaveRoomAfterDirectory() {
  std::int64_t size = FileSize(fd_);
  if (JudgeFileEnd(fd_, size) != FileEnd::kDirectoryAtEnd) return;
  if (!EndAsGdbmOpens(fd_, FileEnd::kDirectoryAtEnd, &size))
    EndOnSystemFailure(GDBM_FILE_WRITE_ERROR, errno);
}

// Opens the file through gdbm, unless it already is; a file gdbm finds
// damaged is mended.
bool Database::UseGdbm() {
  if (dbf_ != nullptr) return true;
  if (fd_ < 0) return false;
  in_place_ = false;
  switch (OpenGdbm(fd_)) {
    case Opened::kOpened: return whole_ = true;
    case Opened::kFailed: return false;
    case Opened::kDamaged: return Mend(Reason::kDamaged);
  }
  return false;
}

// gdbm for a record that needs it, opened now if the run has not yet: if
// that fails, the run reports once what any failed open reports, and every
// later record fails without more.
bool Database::GdbmReady() {
  if (unopened_) return false;
  if (!in_place_) return true;  // opened from the start, or as the file was mended
  if (UseGdbm()) return true;
  unopened_ = true;
  ReportDatabaseOpenFailure(path_);
  return false;
}

// The database file, a regular file holding gdbm's lock, still the one
// under the name once the lock is had.
int Database::OpenDescriptor(std::int64_t* size) {
  for (int attempt = 0; attempt < kReopens; ++attempt) {
    const int fd = OpenDatabaseDescriptor(path_);
    if (fd < 0) return -1;
    if (!LockDatabaseDescriptor(fd, kForeignHolderWaitMs)) {
      if (errno == EWOULDBLOCK)
        std::fprintf(stderr, "DB file held by another program: file='%s'\n", path_.c_str());
      CloseDescriptor(fd);
      return -1;
    }
    if (NamesSameFile(fd, path_, size)) return fd;
    UnlockDatabaseDescriptor(fd);
    CloseDescriptor(fd);
  }
  return -1;
}

Database::Opened Database::OpenGdbm(int fd) {
  const int flags = GDBM_WRCREAT | GDBM_NOLOCK | (use_ == Use::kFewRecords ? GDBM_NOMMAP : 0);
  dbf_ = gdbm_fd_open(fd, path_.c_str(), DatabaseBlockSize(), flags, dova_gdbm_fatal);
  if (dbf_ == nullptr) {
    const gdbm_error error = gdbm_errno;
    const int sys_error = gdbm_check_syserr(error) ? errno : 0;
    if (IsSystemFailure(error, sys_error)) EndOnSystemFailure(error, sys_error);
    return Opened::kDamaged;
  }
  if (gdbm_needs_recovery(dbf_)) return Opened::kDamaged;
  return Opened::kOpened;
}

// Closes the database file, through gdbm when it holds it.
void Database::CloseFile() {
  UnlockDatabaseDescriptor(fd_);
  if (dbf_ != nullptr) {
    gdbm_close(dbf_);
  } else {
    CloseDescriptor(fd_);
  }
  dbf_ = nullptr;
  fd_ = -1;
  whole_ = false;
}

bool Database::Reopen() {
  fd_ = OpenDescriptor(nullptr);
  if (fd_ < 0) return false;
  if (OpenGdbm(fd_) == Opened::kOpened) return whole_ = true;
  CloseFile();
  return false;
}

Database::~Database() {
  if (fd_ < 0) return;  // the file was replaced but could not be opened again
  // Without the lock file's mark no run after a restart would mend what a
  // power cut tore, so the changes must be on the disk before the lock goes.
  const bool wait_for_disk = !lock_.keeps_mark();
  UnlockDatabaseDescriptor(fd_);
  if (dbf_ == nullptr) {
    if (wrote_in_place_ && wait_for_disk) SyncFile(fd_);
    CloseDescriptor(fd_);
    if (in_place_ && whole_) lock_.MarkWhole();
    return;
  }
  if (stored_through_gdbm_ && whole_) LeaveRoomAfterDirectory();
  // Every store already went into the system's cache of the file, so other
  // runs and a run killed from here on lose nothing; only the wait for the
  // disk is left out: the kernel writes the pages back in its own time.
  closing_in_place = !wait_for_disk;
  const bool closed = gdbm_close(dbf_) == 0;
  closing_in_place = false;
  if (closed && whole_) lock_.MarkWhole();
}

// After a failed call: false for plain failures (an absent key), true
// once damage has been mended so that the call can be tried again. A
// failure of the system that gdbm returned rather than called back about
// ends the run.
bool Database::Damaged() {
  if (dbf_ == nullptr || !gdbm_needs_recovery(dbf_)) return false;
  const gdbm_error error = gdbm_last_errno(dbf_);
  const int sys_error = gdbm_last_syserr(dbf_);
  if (IsSystemFailure(error, sys_error)) EndOnSystemFailure(error, sys_error);
  whole_ = false;
  return Heal();
}

Database::Fetched Database::Fetch(const std::string& key, std::string* value) {
  return FetchDatum(TextDatum(key), key, value);
}

Database::Fetched Database::FetchRaw(const std::string& raw_key, std::string* value) {
  return FetchDatum(RawDatum(raw_key), StoredText(raw_key), value);
}

Database::Fetched Database::FetchDatum(datum key, std::string_view key_text, std::string* value) {
  looked_up_key_.clear();
  if (unopened_) return Fetched::kError;
  if (in_place_) {
    const std::string_view raw_key(key.dptr, static_cast<std::size_t>(key.dsize));
    std::string raw_value;
    if (in_place_size_ < 0) in_place_size_ = FileSize(fd_);
    const DirectLookup found = LookUpRecord(fd_, raw_key, &raw_value, &looked_up_, in_place_size_);
    if (found != DirectLookup::kUnsure) {
      looked_up_key_.assign(raw_key);
      looked_up_found_ = found == DirectLookup::kFound;
    }
    switch (found) {
      case DirectLookup::kFound:
        raw_value.resize(StoredText(raw_value).size());  // the text, without a copy
        *value = std::move(raw_value);
        return Fetched::kFound;
      case DirectLookup::kAbsent: return Fetched::kAbsent;
      case DirectLookup::kUnsure: break;
    }
  }
  if (!GdbmReady()) return Fetched::kError;
  for (int attempt = 0; attempt < 2 && dbf_ != nullptr; ++attempt) {
    OwnedDatum found{};
    CallNoticingDamage([&] { found.d = gdbm_fetch(dbf_, key); });
    if (found.d.dptr != nullptr) {
      *value = std::string(StoredText(found.Bytes()));
      return Fetched::kFound;
    }
    if (gdbm_last_errno(dbf_) == GDBM_ITEM_NOT_FOUND) return Fetched::kAbsent;
    if (!Damaged()) break;
  }
  std::fprintf(stderr, "unable to read DB file: key='%.*s' error='%s'\n",
               static_cast<int>(key_text.size()), key_text.data(),
               dbf_ ? gdbm_db_strerror(dbf_) : "file closed");
  return Fetched::kError;
}

// The record of the key looked up last goes into the file as gdbm would
// put it, when that needs no more than the record's own bucket: a value of
// the same size where the old one lies, a new record in its bucket's free
// space. False when nothing was written and gdbm is to store it.
bool Database::StoreInPlace(std::string_view raw_key, std::string_view raw_value) {
  if (!in_place_ || raw_key != looked_up_key_) return false;
  // A change made by one write that no kill can split needs no mark: the
  // writers call this before their first write, only for any other change.
  const auto mark_changing = [this] { lock_.MarkChanging(); };
  if (looked_up_found_) {
    if (raw_value.size() != looked_up_.value_size) return false;
    if (!RewriteValue(fd_, looked_up_, raw_value, mark_changing))
      EndOnSystemFailure(GDBM_FILE_WRITE_ERROR, errno);
    return wrote_in_place_ = true;
  }
  switch (InsertRecord(fd_, looked_up_, raw_key, raw_value, mark_changing)) {
    case Insertion::kInserted:
      looked_up_key_.clear();  // the place is spent: a later store looks again
      in_place_size_ = -1;     // a new block made the file longer
      return wrote_in_place_ = true;
    case Insertion::kNotInPlace: return false;
    case Insertion::kFailed: EndOnSystemFailure(GDBM_FILE_WRITE_ERROR, errno);
  }
  return false;
}

bool Database::Store(const std::string& key, const std::string& value) {
  if (StoreInPlace({key.c_str(), key.size() + 1}, {value.c_str(), value.size() + 1})) return true;
  if (!GdbmReady()) return false;
  for (int attempt = 0; attempt < 2 && dbf_ != nullptr; ++attempt) {
    lock_.MarkChanging();
    int rc = -1;
    CallNoticingDamage(
        [&] { rc = gdbm_store(dbf_, TextDatum(key), TextDatum(value), GDBM_REPLACE); });
    stored_through_gdbm_ = true;
    if (rc == 0) return true;
    if (!Damaged()) break;
  }
  std::fprintf(stderr, "unable to store to DB file\n");
  return false;
}

bool Database::DeleteRaw(const std::string& raw_key) {
  if (!GdbmReady()) return false;
  for (int attempt = 0; attempt < 2 && dbf_ != nullptr; ++attempt) {
    lock_.MarkChanging();
    int rc = -1;
    CallNoticingDamage([&] { rc = gdbm_delete(dbf_, RawDatum(raw_key)); });
    if (rc == 0) return true;
    if (!Damaged()) break;
  }
  return false;
}

bool Database::ForEachKey(const std::function<void(const std::string& raw_key)>& visit) {
  if (!GdbmReady()) return false;
  if (dbf_ == nullptr) return false;
  OwnedDatum key{};
  bool read = CallNoticingDamage([&] { key.d = gdbm_firstkey(dbf_); });
  while (read && key.d.dptr != nullptr) {
    std::string raw = key.Bytes();
    visit(raw);
    std::free(key.d.dptr);
    key.d = datum{};
    read = CallNoticingDamage([&] { key.d = gdbm_nextkey(dbf_, RawDatum(raw)); });
  }
  if (read && gdbm_last_errno(dbf_) == GDBM_ITEM_NOT_FOUND) return true;
  std::fprintf(stderr, "unable to walk DB file: file='%s' error='%s'\n", path_.c_str(),
               gdbm_db_strerror(dbf_));
  Damaged();
  return false;
}

Database::Walk Database::ForEachRecord(const RecordVisitor& visit) {
  walked_.reset();
  std::optional<StoredRecords> records;
  StoredRecords::Outcome outcome =
      StoredRecords::Locate(fd_, StoredRecords::Mode::kStrict, records);
  if (outcome == StoredRecords::Outcome::kRead) {
    outcome =
        records->ReadAll([&](std::size_t position, std::string_view key, std::string_view value) {
          if (!visit(position, key, value)) records->Drop(position);
        });
  }
  if (outcome == StoredRecords::Outcome::kReadFailed)
    EndOnSystemFailure(GDBM_FILE_READ_ERROR, errno);
  if (outcome != StoredRecords::Outcome::kRead) {
    whole_ = false;
    return Walk::kDamaged;
  }
  walked_ = std::move(records);
  return Walk::kDone;
}

}  // namespace dova
