#include <windows.h>

#include <cerrno>

#include "db_lock.h"
#include "db_lock_platform.h"
#include "kill_point.h"

namespace dova {
namespace {

HANDLE AsHandle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// The whole lock file, however long it grows: every byte from offset 0.
constexpr DWORD kWholeLow = MAXDWORD;
constexpr DWORD kWholeHigh = MAXDWORD;
// Where no lock file can be made, one byte far beyond any data of the
// database is locked instead: Windows locks keep even other handles from
// reading what they cover, and the run reads the file through its own.
constexpr DWORD kDatabaseByteHigh = 0x40000000;

// Opens the lock file: for writing, else (a file another account left)
// for reading, which still locks but keeps no mark. Not inherited: a
// child of this run must not keep the lock alive.
HANDLE OpenLockFile(const std::string& lock_path, bool& writable) {
  writable = true;
  HANDLE file = CreateFileA(lock_path.c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_ACCESS_DENIED) return file;
  writable = false;
  return CreateFileA(lock_path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Without LOCKFILE_FAIL_IMMEDIATELY the call waits while another run
// holds the lock.
bool Wait(HANDLE file, DWORD offset_high, DWORD length_low, DWORD length_high) {
  OVERLAPPED where{};
  where.OffsetHigh = offset_high;
  return LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, length_low, length_high, &where) != 0;
}

}  // namespace

std::optional<DbLock> DbLock::Acquire(const std::string& database_path) {
  bool writable = true;
  // A lock file cannot be removed while a run has it open, so the one
  // locked is always the one under the name.
  HANDLE file = OpenLockFile(database_path + ".lock", writable);
  if (file != INVALID_HANDLE_VALUE) {
    if (!Wait(file, 0, kWholeLow, kWholeHigh)) {
      CloseHandle(file);
      errno = EIO;
      return std::nullopt;
    }
    DbLock lock(reinterpret_cast<std::intptr_t>(file), false, writable);
    lock.ReadMark();
    return lock;
  }
  HANDLE database = CreateFileA(database_path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
  if (database == INVALID_HANDLE_VALUE || !Wait(database, kDatabaseByteHigh, 1, 0)) {
    if (database != INVALID_HANDLE_VALUE) CloseHandle(database);
    errno = EACCES;
    return std::nullopt;
  }
  return DbLock(reinterpret_cast<std::intptr_t>(database), true, false);
}

DbLock::~DbLock() {
  if (handle_ == kNone) return;
  // Unlocked before the close: Windows may release a lock left to the
  // close only some time later, keeping the next run waiting.
  OVERLAPPED where{};
  if (on_database_) {
    where.OffsetHigh = kDatabaseByteHigh;
    UnlockFileEx(AsHandle(handle_), 0, 1, 0, &where);
  } else {
    UnlockFileEx(AsHandle(handle_), 0, kWholeLow, kWholeHigh, &where);
  }
  CloseHandle(AsHandle(handle_));
}

namespace lock_platform {

// The tick count runs at its own pace while the wall clock is kept in
// step with time servers, so estimates of the same start drift apart
// between runs far apart.
const std::int64_t kBootStartTolerance = 30;

std::int64_t BootStarted() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  const ULONGLONG since_1601 =
      (static_cast<ULONGLONG>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  const auto wall = static_cast<std::int64_t>(since_1601 / 10000000ull) - 11644473600ll;
  return wall - static_cast<std::int64_t>(GetTickCount64() / 1000);
}

std::string BootId() { return ""; }

long ReadStart(std::intptr_t handle, char* buffer, std::size_t size) {
  OVERLAPPED from_start{};
  DWORD got = 0;
  if (ReadFile(AsHandle(handle), buffer, static_cast<DWORD>(size), &got, &from_start))
    return static_cast<long>(got);
  // Reading at or past the end of the file is no failure: it holds nothing.
  return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
}

bool WriteStart(std::intptr_t handle, const std::string& text) {
  OVERLAPPED from_start{};
  DWORD put = 0;
  return WriteFile(AsHandle(handle), text.data(), static_cast<DWORD>(text.size()), &put,
                   &from_start) &&
         put == text.size();
}

}  // namespace lock_platform
}  // namespace dova
