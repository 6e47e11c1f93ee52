#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace dova {

// Exclusive lock held on "<database>.lock" beside a database file. gdbm
// replaces the database file itself when it reorganises or recovers it, so
// a lock on that file would be lost; the lock file is never renamed or
// removed. Acquire waits while another run holds the lock.
class DbLock {
 public:
  // Nothing when the lock file cannot be opened or locked (errno is set).
  static std::optional<DbLock> Acquire(const std::string& database_path);

  DbLock(DbLock&& other) noexcept : handle_(other.handle_) { other.handle_ = kNone; }
  DbLock& operator=(DbLock&&) = delete;
  DbLock(const DbLock&) = delete;
  DbLock& operator=(const DbLock&) = delete;
  ~DbLock();

 private:
  static constexpr std::intptr_t kNone = -1;
  explicit DbLock(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_;  // the platform's descriptor or handle of the lock file
};

}  // namespace dova
