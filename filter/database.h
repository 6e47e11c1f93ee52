#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gdbm.h>

#include "db_lock.h"
#include "record_in_place.h"
#include "records.h"
#include "stored_records.h"

namespace dova {

// One gdbm database file held open, under its exclusive lock, for one run.
// Keys and values handed in are texts; the store adds their terminating
// zero byte. Every failure writes its line to standard error.
//
// A file that a killed run, a power cut or outside damage left unusable
// or half written is mended before it is used: every record its own
// directory still reaches is copied into a new file that replaces it.
// What could not be read is kept beside it under "<file>.damaged-<time>";
// nothing is deleted. Failures of the system itself (a full disk, a
// failing device) end the run with "gdbm fatal: " and exit code 1.
class Database {
 public:
  enum class Fetched { kFound, kAbsent, kError };
  // How a run uses the file. Reading a few records through the file is
  // cheaper than mapping a large file for them; a walk over every key
  // with ForEachKey is faster through the mapping. For a few records gdbm
  // is only opened when a record cannot be read or rewritten in place
  // (record_in_place.h).
  enum class Use { kFewRecords, kWholeFile };

  // Waits for the lock, opens (creating) the file, mending it if needed.
  // On failure writes "unable to open DB file" and returns nothing.
  static std::unique_ptr<Database> Open(const std::string& path, Use use = Use::kFewRecords);

  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  // Writes everything out, closes the file, then gives up the lock.
  ~Database();

  // The stored value of `key` up to its zero byte. A read that fails is
  // kError, never kAbsent.
  Fetched Fetch(const std::string& key, std::string* value);
  // The same by the raw key bytes as a walk returned them.
  Fetched FetchRaw(const std::string& raw_key, std::string* value);
  bool Store(const std::string& key, const std::string& value);
  // Deletes by the raw key bytes as a walk returned them.
  bool DeleteRaw(const std::string& raw_key);
  // Calls `visit` with each key's raw bytes through gdbm; the database
  // must not change meanwhile. False when the walk stopped on an error.
  bool ForEachKey(const std::function<void(const std::string& raw_key)>& visit);

  enum class Walk { kDone, kDamaged };
  // Calls `visit` with the walk position (gdbm's key order), raw key and
  // raw value of every record, reading the file front to back in one
  // pass; the database does not change. A record for which `visit`
  // returns false is left out by the next Compact. kDamaged: the file is
  // damaged; Heal it and walk again.
  using RecordVisitor = std::function<bool(std::size_t position, std::string_view raw_key,
                                           std::string_view raw_value)>;
  Walk ForEachRecord(const RecordVisitor& visit);

  // Replaces the file by a compact copy of its records, without those the
  // last ForEachRecord left out. False when the file stayed as it was.
  bool Compact();
  // Mends a file found damaged while it was in use; false if it cannot be.
  bool Heal();
  // Removes the temporary copies that runs killed while writing a new
  // file for this database left beside it; only dova names files so.
  void RemoveLeftoverCopies();

  const std::string& path() const { return path_; }

 private:
  enum class Reason { kInterrupted, kRestart, kDamaged };
  enum class Opened { kOpened, kDamaged, kFailed };

  Database(std::string path, DbLock lock, Use use)
      : path_(std::move(path)), lock_(std::move(lock)), use_(use) {}
  bool Attach();
  int OpenDescriptor(std::int64_t* size);
  Opened OpenGdbm(int fd);
  bool SettleFileEnd(std::int64_t* size);
  void LeaveRoomAfterDirectory();
  bool UseGdbm();
  bool GdbmReady();
  bool StoreInPlace(std::string_view raw_key, std::string_view raw_value);
  void CloseFile();
  bool Reopen();
  bool Mend(Reason reason);
  bool Replace(std::vector<StoredRecords::Record>& kept, std::string* damaged_copy);
  bool Damaged();
  Fetched FetchDatum(datum key, std::string_view key_text, std::string* value);

  std::string path_;
  DbLock lock_;  // declared first: released only after the file is closed
  Use use_;
  int fd_ = -1;                       // the database's descriptor; gdbm's once dbf_ is open
  GDBM_FILE dbf_ = nullptr;           // null only if the file could not be opened again
  bool whole_ = false;                // the open file is fit for use: marked whole when closed
  bool in_place_ = false;             // records are read and rewritten without gdbm for now
  std::int64_t in_place_size_ = -1;   // the file's size while in place, -1 once unknown
  bool unopened_ = false;             // gdbm was needed later and could not be opened
  bool stored_through_gdbm_ = false;  // gdbm may have grown its directory
  bool wrote_in_place_ = false;       // a record was written without gdbm
  std::string looked_up_key_;         // the key looked up last in place, and what was found
  bool looked_up_found_ = false;
  RecordPlace looked_up_;
  std::optional<StoredRecords> walked_;  // the last ForEachRecord, for Compact
};

// True while a database that only had records stored or deleted in place
// is being closed, and its lock file keeps the mark that has the first run
// after a restart mend it. The shipped program then lets the kernel write
// the pages back instead of waiting for the disk (see lazy_msync_posix.c);
// a file that replaced the database is always synced in full before.
extern "C" int dova_close_may_defer_sync(void);

}  // namespace dova
