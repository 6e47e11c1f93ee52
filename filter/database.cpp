#include "database.h"

#include <cstdio>
#include <cstdlib>

#include "db_file.h"

namespace dova {
namespace {

// Flags every database is opened with: gdbm's own lock is replaced by the
// waiting lock on the lock file.
constexpr int kOpenFlags = GDBM_WRCREAT | GDBM_NOLOCK | GDBM_CLOERROR;

// gdbm calls this on a failed seek, read or write or exhausted memory, and
// ends the process with exit code 1 after it.
void ReportFatal(const char* reason) { std::fprintf(stderr, "gdbm fatal: %s\n", reason); }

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

void ReportOpenFailure(const std::string& path) {
  std::fprintf(stderr, "unable to open DB file: file='%s'\n", path.c_str());
}

}  // namespace

std::string_view StoredText(std::string_view raw) { return raw.substr(0, raw.find('\0')); }

std::unique_ptr<Database> Database::Open(const std::string& path, Use use) {
  std::optional<DbLock> lock = DbLock::Acquire(path);
  if (!lock) {
    ReportOpenFailure(path);
    return nullptr;
  }
  int fd = OpenDatabaseDescriptor(path);
  if (fd < 0) {
    ReportOpenFailure(path);
    return nullptr;
  }
  const int flags = kOpenFlags | (use == Use::kFewRecords ? GDBM_NOMMAP : 0);
  GDBM_FILE dbf = gdbm_fd_open(fd, path.c_str(), DatabaseBlockSize(), flags, ReportFatal);
  if (dbf == nullptr) {
    ReportOpenFailure(path);
    return nullptr;
  }
  std::unique_ptr<Database> db(new Database(path, std::move(*lock), dbf));
  if (!db->RecoverIfDamaged()) {
    ReportOpenFailure(path);
    return nullptr;
  }
  return db;
}

namespace {
bool closing_in_place = false;
}  // namespace

extern "C" int dova_close_may_defer_sync(void) { return closing_in_place ? 1 : 0; }

Database::~Database() {
  if (dbf_ == nullptr) return;  // the file was replaced but could not be opened again
  if (replaced_) {
    gdbm_close(dbf_);
    return;
  }
  // Every store already went into the shared file mapping, so other runs
  // and a run killed from here on lose nothing; only the wait for the
  // disk is left out: the kernel writes the pages back in its own time.
  closing_in_place = true;
  gdbm_close(dbf_);
  closing_in_place = false;
}

// A run that died while writing can leave the file half updated; gdbm then
// refuses every read until it is recovered. Only we hold the lock, so the
// recovered copy can replace the file safely.
bool Database::RecoverIfDamaged() {
  if (!gdbm_needs_recovery(dbf_)) return true;
  gdbm_recovery report{};
  replaced_ = true;
  if (!RecoverDatabase(dbf_, path_, report)) {
    std::fprintf(stderr, "unable to recover damaged DB file: file='%s'\n", path_.c_str());
    return false;
  }
  std::fprintf(stderr,
               "recovered damaged DB file: file='%s' keys=%zu lost_keys=%zu lost_buckets=%zu\n",
               path_.c_str(), report.recovered_keys, report.failed_keys,
               report.failed_buckets);
  return true;
}

Database::Fetched Database::Fetch(const std::string& key, std::string* value) {
  return FetchDatum(TextDatum(key), key, value);
}

Database::Fetched Database::FetchRaw(const std::string& raw_key, std::string* value) {
  return FetchDatum(RawDatum(raw_key), StoredText(raw_key), value);
}

Database::Fetched Database::FetchDatum(datum key, std::string_view key_text,
                                       std::string* value) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    OwnedDatum found{gdbm_fetch(dbf_, key)};
    if (found.d.dptr != nullptr) {
      *value = std::string(StoredText(found.Bytes()));
      return Fetched::kFound;
    }
    if (gdbm_last_errno(dbf_) == GDBM_ITEM_NOT_FOUND) return Fetched::kAbsent;
    if (!gdbm_needs_recovery(dbf_) || !RecoverIfDamaged()) break;
  }
  std::fprintf(stderr, "unable to read DB file: key='%.*s' error='%s'\n",
               static_cast<int>(key_text.size()), key_text.data(), gdbm_db_strerror(dbf_));
  return Fetched::kError;
}

bool Database::Store(const std::string& key, const std::string& value) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (gdbm_store(dbf_, TextDatum(key), TextDatum(value), GDBM_REPLACE) == 0) return true;
    if (!gdbm_needs_recovery(dbf_) || !RecoverIfDamaged()) break;
  }
  std::fprintf(stderr, "unable to store to DB file\n");
  return false;
}

bool Database::DeleteRaw(const std::string& raw_key) {
  return gdbm_delete(dbf_, RawDatum(raw_key)) == 0;
}

bool Database::ForEachKey(const std::function<void(const std::string& raw_key)>& visit) {
  OwnedDatum key{gdbm_firstkey(dbf_)};
  while (key.d.dptr != nullptr) {
    std::string raw = key.Bytes();
    visit(raw);
    std::free(key.d.dptr);
    key.d = gdbm_nextkey(dbf_, RawDatum(raw));
  }
  if (gdbm_last_errno(dbf_) == GDBM_ITEM_NOT_FOUND) return true;
  std::fprintf(stderr, "unable to walk DB file: file='%s' error='%s'\n", path_.c_str(),
               gdbm_db_strerror(dbf_));
  return false;
}

bool Database::Compact() {
  replaced_ = true;
  return CompactDatabase(dbf_, path_);
}

}  // namespace dova
