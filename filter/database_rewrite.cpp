// Replacing a database file by a new one written from its records: the
// compaction after a cleanup, and the mending of a file that a killed run,
// a power cut or outside damage left behind. The new file is written in
// full beside the old one, synced and renamed over it in one step, all
// under the lock; a run killed at any point leaves either file whole.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "compact_file.h"
#include "database.h"
#include "db_failure.h"
#include "db_file.h"
#include "gdbm_formats.h"
#include "path_separator.h"

namespace dova {
namespace {

// "<file>.damaged-20240131T235959Z", or with "-2" and on if that is taken.
std::string DamagedCopyName(const std::string& target, int attempt) {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
#ifdef _WIN32
  gmtime_s(&utc, &now);
#else
  gmtime_r(&now, &utc);
#endif
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
  std::string name = target + ".damaged-" + stamp;
  if (attempt > 0) {
    name += '-';
    name += std::to_string(attempt + 1);
  }
  return name;
}

bool KeepDamagedCopy(const std::string& target, std::string& copy) {
  for (int attempt = 0; attempt < 10; ++attempt) {
    copy = DamagedCopyName(target, attempt);
    if (KeepCopy(target, copy)) return true;
    if (errno != EEXIST) return false;
  }
  return false;
}

// What a salvaging read of a file finds: every record its directory still
// reaches, and what it had to leave behind.
struct Salvage {
  bool readable = false;  // the header and directory could be read
  std::vector<StoredRecords::Record> kept;
  std::size_t lost_buckets = 0, lost_keys = 0;
  bool damaged = false;         // something could not be read where the file says it is
  gdbm_formats::Format format;  // the layout the file was written in
};

Salvage SalvageRecords(int fd) {
  Salvage salvage;
  std::optional<StoredRecords> records;
  StoredRecords::Outcome outcome =
      StoredRecords::Locate(fd, StoredRecords::Mode::kSalvage, records);
  if (outcome == StoredRecords::Outcome::kRead)
    outcome = records->ReadAll([](std::size_t, std::string_view, std::string_view) {});
  if (outcome == StoredRecords::Outcome::kReadFailed)
    EndOnSystemFailure(GDBM_FILE_READ_ERROR, errno);
  if (outcome != StoredRecords::Outcome::kRead) return salvage;
  salvage.readable = true;
  salvage.format = records->file_header().format;
  salvage.kept = records->TakeKeptInFileOrder();
  salvage.lost_buckets = records->lost_buckets();
  salvage.lost_keys = records->lost_keys();
  salvage.damaged = salvage.lost_buckets + salvage.lost_keys + records->unreached_buckets() > 0;
  return salvage;
}

// The header of the file open as `fd`, in whatever layout it has.
std::optional<gdbm_formats::FileHeader> FileHeaderOf(int fd) {
  char head[gdbm_formats::kHeaderBytes];
  if (ReadAt(fd, 0, head, sizeof head) != ReadResult::kRead) return std::nullopt;
  return gdbm_formats::ReadHeader({head, sizeof head}, FileSize(fd));
}

// A file with gdbm's numsync header keeps it in its new file, with the
// extension's fields as they were.
bool KeepNumsyncHeader(int source_fd, int out, int block_size) {
  const std::optional<gdbm_formats::FileHeader> source = FileHeaderOf(source_fd);
  if (!source || !source->header.numsync) return true;
  std::string block(static_cast<std::size_t>(block_size), '\0');
  if (ReadAt(out, 0, block.data(), block.size()) != ReadResult::kRead) {
    if (errno == 0) errno = EIO;
    return false;
  }
  gdbm_formats::MakeNumsync(block, *source);
  return WriteAt(out, 0, block.data(), block.size());
}

// A sound file of another build of gdbm, now in this one's format.
void ReportConverted(const std::string& path, const gdbm_formats::Format& format,
                     std::size_t keys) {
  std::fprintf(stderr,
               "converted DB file written in another gdbm format: file='%s' format='%s' "
               "keys=%zu\n",
               path.c_str(), gdbm_formats::Describe(format).c_str(), keys);
}

void ReportMended(const char* why, const std::string& path, std::size_t keys) {
  std::fprintf(stderr, "mended DB file %s: file='%s' keys=%zu\n", why, path.c_str(), keys);
}

}  // namespace

// Copies every record the file's directory still reaches into a new file
// that replaces it. Anything left behind stays in a copy of the old file.
bool Database::Mend(Reason reason) {
  walked_.reset();
  Salvage found = SalvageRecords(fd_);
  const bool unfinished = StoredRecords::UnfinishedNewFile(fd_);
  if (unfinished) found = Salvage{true, {}, 0, 0, false, {}};  // nothing can have been stored yet
  const bool unreadable = !found.readable;
  const std::size_t lost_buckets = found.lost_buckets, lost_keys = found.lost_keys;
  // Buckets recovered from elsewhere in the file may not be the latest:
  // the damaged file is kept all the same.
  const bool lost = unreadable || found.damaged;
  const bool converted = !unreadable && !unfinished && !(found.format == gdbm_formats::kNative);
  std::vector<StoredRecords::Record> kept = std::move(found.kept);
  std::string copy;
  if (!Replace(kept, lost ? &copy : nullptr)) {
    std::fprintf(stderr, "unable to mend DB file: file='%s' error='%s'\n", path_.c_str(),
                 std::strerror(errno));
    return false;
  }
  if (converted) {
    ReportConverted(path_, found.format, kept.size());
    if (!lost) return true;  // nothing was wrong with the file
  }
  if (unfinished) {
    std::fprintf(stderr, "started a new DB file in place of a half-written one: file='%s'\n",
                 path_.c_str());
  } else if (unreadable) {
    std::fprintf(stderr,
                 "started a new DB file in place of an unreadable one: file='%s' kept='%s'\n",
                 path_.c_str(), copy.c_str());
  } else if (lost) {
    std::fprintf(stderr,
                 "recovered damaged DB file: file='%s' keys=%zu lost_keys=%zu lost_buckets=%zu "
                 "kept='%s'\n",
                 path_.c_str(), kept.size(), lost_keys, lost_buckets, copy.c_str());
  } else if (reason == Reason::kInterrupted) {
    ReportMended("left by an interrupted run", path_, kept.size());
  } else if (reason == Reason::kRestart) {
    ReportMended("after a restart of the system", path_, kept.size());
  } else {
    std::fprintf(stderr,
                 "recovered damaged DB file: file='%s' keys=%zu lost_keys=0 lost_buckets=0\n",
                 path_.c_str(), kept.size());
  }
  return true;
}

bool Database::Heal() { return Mend(Reason::kDamaged); }

// Only a run holding the lock writes a temporary copy, so under the lock
// every one found is left over. Copies lie beside the final file.
void Database::RemoveLeftoverCopies() {
  const auto [folder, name] = SplitPath(FinalPath(path_));
  for (const std::string& entry : FolderEntries(folder)) {
    if (!IsTempCopyName(entry, name)) continue;
    const std::string copy = folder + kPathSeparator + entry;
    if (RemoveFile(copy))
      std::fprintf(stderr, "removed leftover DB copy: file='%s'\n", copy.c_str());
  }
}

bool Database::Compact() {
  if (fd_ < 0) return false;
  if (!walked_) {
    std::optional<StoredRecords> records;
    StoredRecords::Outcome outcome =
        StoredRecords::Locate(fd_, StoredRecords::Mode::kStrict, records);
    if (outcome == StoredRecords::Outcome::kRead)
      outcome = records->ReadAll([](std::size_t, std::string_view, std::string_view) {});
    if (outcome != StoredRecords::Outcome::kRead) return false;
    walked_ = std::move(records);
  }
  const gdbm_formats::Format format = walked_->file_header().format;
  std::vector<StoredRecords::Record> kept = walked_->TakeKeptInFileOrder();
  walked_.reset();
  if (!Replace(kept, nullptr)) return false;
  if (!(format == gdbm_formats::kNative)) ReportConverted(path_, format, kept.size());
  return true;
}

// Writes `kept` into a new file beside the database (its final file, when
// the name is a symbolic link), then puts it in the database's place. With
// `damaged_copy`, the old file is first kept under a name of its own. The
// new file is opened in the end; false, with the old file open again or
// none at all, when it could not be put in place.
bool Database::Replace(std::vector<StoredRecords::Record>& kept, std::string* damaged_copy) {
  const std::string target = FinalPath(path_);
  std::string temp;
  const int out = CreateTempBeside(target, temp);
  if (out < 0) return false;
  bool written = WriteCompactFile(fd_, kept, out, DatabaseBlockSize()) &&
                 KeepNumsyncHeader(fd_, out, DatabaseBlockSize()) && SyncFile(out);
  const int saved = errno;
  if (written) CopyOwnerAndMode(fd_, out);
  CloseDescriptor(out);
  if (!written) {
    RemoveFile(temp);
    errno = saved;
    return false;
  }
  CloseFile();
  bool replaced = damaged_copy == nullptr || KeepDamagedCopy(target, *damaged_copy);
  replaced = replaced && PutInPlace(temp, target);
  if (!replaced) RemoveFile(temp);
  if (!Reopen()) return false;
  if (replaced) lock_.MarkWhole();
  return replaced;
}

}  // namespace dova
