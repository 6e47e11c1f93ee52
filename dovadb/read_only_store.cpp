#include "read_only_store.h"

#include <cstdio>
#include <cstdlib>

#include "db_file.h"
#include "escape.h"
#include "file_end.h"

namespace dovadb {
namespace {

// Owns a datum that gdbm allocated.
struct OwnedDatum {
  datum d;
  explicit OwnedDatum(datum owned) : d(owned) {}
  OwnedDatum(const OwnedDatum&) = delete;
  OwnedDatum& operator=(const OwnedDatum&) = delete;
  ~OwnedDatum() { std::free(d.dptr); }
  std::string_view Text() const {
    return dova::StoredText(std::string_view(d.dptr, static_cast<size_t>(d.dsize)));
  }
};

// Saying how damage is mended tells the administrator the way out. A
// check run reads only the buckets of its own triplets; a cleanup run
// reads every record, so it finds and mends damage anywhere in the file.
void ReportDamage(const char* what, const std::string& path, const char* reason) {
  std::fprintf(stderr,
               "unable to %s DB file: file='%s' error='%s' (damaged: the next dova cleanup run "
               "mends it)\n",
               what, PrintablePath(path).c_str(), reason);
}

}  // namespace

std::unique_ptr<ReadOnlyStore> ReadOnlyStore::Open(int fd, const std::string& path,
                                                   bool whole_file) {
  // No fatal-error callback: a read that fails is reported here, and the
  // program never ends in the middle of a listing without saying why.
  const int flags = GDBM_READER | GDBM_NOLOCK | GDBM_CLOERROR | (whole_file ? 0 : GDBM_NOMMAP);
  GDBM_FILE dbf = gdbm_fd_open(fd, path.c_str(), 0, flags, nullptr);
  if (dbf == nullptr) {
    std::fprintf(stderr, "unable to read DB file: file='%s' error='%s'\n",
                 PrintablePath(path).c_str(), gdbm_strerror(gdbm_errno));
    return nullptr;
  }
  std::unique_ptr<ReadOnlyStore> store(new ReadOnlyStore(dbf, path));
  if (gdbm_needs_recovery(dbf)) {
    store->ReportError("read");
    return nullptr;
  }
  // gdbm reads a file cut short until a read meets the cut; dova mends it
  // at its next open, and it is damaged whatever the few records read.
  if (dova::JudgeFileEnd(fd, dova::FileSize(fd)) == dova::FileEnd::kCutShort) {
    ReportDamage("read", path, gdbm_strerror(GDBM_FILE_EOF));
    return nullptr;
  }
  return store;
}

ReadOnlyStore::~ReadOnlyStore() { gdbm_close(dbf_); }

void ReadOnlyStore::ReportError(const char* what) const {
  if (gdbm_needs_recovery(dbf_)) return ReportDamage(what, path_, gdbm_db_strerror(dbf_));
  std::fprintf(stderr, "unable to %s DB file: file='%s' error='%s'\n", what,
               PrintablePath(path_).c_str(), gdbm_db_strerror(dbf_));
}

ReadOnlyStore::Fetched ReadOnlyStore::Fetch(const std::string& key, std::string* value) {
  const datum key_datum{const_cast<char*>(key.c_str()), static_cast<int>(key.size() + 1)};
  OwnedDatum found{gdbm_fetch(dbf_, key_datum)};
  if (found.d.dptr != nullptr) {
    *value = std::string(found.Text());
    return Fetched::kFound;
  }
  if (gdbm_last_errno(dbf_) == GDBM_ITEM_NOT_FOUND) return Fetched::kAbsent;
  ReportError("read");
  return Fetched::kError;
}

bool ReadOnlyStore::ForEachRecord(const Visit& visit) {
  datum key = gdbm_firstkey(dbf_);
  while (key.dptr != nullptr) {
    OwnedDatum current{key};
    OwnedDatum value{gdbm_fetch(dbf_, current.d)};
    if (value.d.dptr == nullptr) {
      ReportError("read");
      return false;
    }
    visit(current.Text(), value.Text());
    key = gdbm_nextkey(dbf_, current.d);
  }
  if (gdbm_last_errno(dbf_) == GDBM_ITEM_NOT_FOUND) return true;
  ReportError("walk");
  return false;
}

}  // namespace dovadb
