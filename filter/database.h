#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <gdbm.h>

#include "db_lock.h"

namespace dova {

// One gdbm database file held open, under its exclusive lock, for one run.
// Keys and values handed in are texts; the store adds their terminating
// zero byte. Every failure writes its line to standard error.
class Database {
 public:
  enum class Fetched { kFound, kAbsent, kError };
  // How a run uses the file. Reading a few records through the file is
  // cheaper than mapping a large file for them; a walk over every record
  // is faster through the mapping.
  enum class Use { kFewRecords, kWholeFile };

  // Waits for the lock, opens (creating) the file and mends it if an
  // earlier run died while writing it. On failure writes
  // "unable to open DB file" and returns nothing.
  static std::unique_ptr<Database> Open(const std::string& path, Use use = Use::kFewRecords);

  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  // Writes everything out, closes the file, then gives up the lock.
  ~Database();

  // The stored value of `key` up to its zero byte. A read that fails is
  // kError, never kAbsent.
  Fetched Fetch(const std::string& key, std::string* value);
  // The same by the raw key bytes as the walk returned them.
  Fetched FetchRaw(const std::string& raw_key, std::string* value);
  bool Store(const std::string& key, const std::string& value);
  // Deletes by the raw key bytes as the walk returned them.
  bool DeleteRaw(const std::string& raw_key);
  // Calls `visit` with each key's raw bytes; the database must not change
  // meanwhile. False when the walk stopped on an error.
  bool ForEachKey(const std::function<void(const std::string& raw_key)>& visit);
  // Gives back the space of deleted records; false if the file stayed as it was.
  bool Compact();

  const std::string& path() const { return path_; }

 private:
  Database(std::string path, DbLock lock, GDBM_FILE dbf)
      : path_(std::move(path)), lock_(std::move(lock)), dbf_(dbf) {}
  bool RecoverIfDamaged();
  Fetched FetchDatum(datum key, std::string_view key_text, std::string* value);

  std::string path_;
  DbLock lock_;  // declared before dbf_: released only after the close
  GDBM_FILE dbf_;
  bool replaced_ = false;  // reorganised or recovered: a new file under the name
};

// True while a database that only had records stored or deleted in place
// is being closed. The shipped program then lets the kernel write the
// pages back instead of waiting for the disk (see lazy_msync_posix.c);
// a file that gdbm replaced by renaming is always synced in full.
extern "C" int dova_close_may_defer_sync(void);

// Text of a raw stored key or value: its bytes up to the first zero byte.
std::string_view StoredText(std::string_view raw);

}  // namespace dova
