#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace dova {

// Exclusive lock held on "<database>.lock" beside a database file. A
// database is replaced by renaming when it is compacted or mended, so a
// lock on the database file itself would be lost; the lock file is never
// renamed or removed. Acquire waits while another run holds the lock.
//
// The lock file also keeps a mark of how its last holder left the
// database: whole, or in the middle of a change (the holder died), and in
// which run of the system, since pages the kernel had not yet written
// back are lost when the power fails. A database not left whole is
// mended before it is used.
//
// Where no lock file can be made (a data folder nobody may write to, where
// nothing can be renamed either), the database file itself is locked and
// no mark is kept; nor is one kept in a lock file of another account that
// this one may only read. A mark that cannot be read counts as a change
// in the middle.
class DbLock {
 public:
  enum class Left { kWhole, kChanging, kBeforeRestart };

  // Nothing when neither the lock file nor the database can be locked
  // (errno is set).
  static std::optional<DbLock> Acquire(const std::string& database_path);

  DbLock(DbLock&& other) noexcept;
  DbLock& operator=(DbLock&&) = delete;
  DbLock(const DbLock&) = delete;
  DbLock& operator=(const DbLock&) = delete;
  ~DbLock();

  // How the previous holder left the database.
  Left left() const { return left_; }
  // Recorded before the database first changes in place.
  void MarkChanging();
  // Recorded once the database is whole again: closed after changes, or
  // replaced by a whole copy.
  void MarkWhole();
  // True when the lock is on the database file itself.
  bool on_database() const { return on_database_; }
  // Whether this run can keep the mark: not where the lock is on the
  // database itself, nor in a lock file of another account.
  bool keeps_mark() const { return writable_ && handle_ != kNone; }

 private:
  static constexpr std::intptr_t kNone = -1;
  DbLock(std::intptr_t handle, bool on_database, bool writable)
      : handle_(handle), on_database_(on_database), writable_(writable) {}
  void ReadMark();
  void WriteMark(bool changing);

  std::intptr_t handle_;  // the platform's descriptor or handle of the locked file
  bool on_database_;
  bool writable_;  // the mark can be written
  Left left_ = Left::kWhole;
  bool changing_ = false;
  std::int64_t boot_started_ = 0;  // this run of the system, as the mark names it
  std::string boot_id_;
};

}  // namespace dova
