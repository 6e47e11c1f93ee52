#include <windows.h>

#include <cerrno>

#include "db_lock.h"

namespace dova {
namespace {

HANDLE AsHandle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// The whole file, however long it grows: every byte from offset 0.
constexpr DWORD kWholeLow = MAXDWORD;
constexpr DWORD kWholeHigh = MAXDWORD;

}  // namespace

std::optional<DbLock> DbLock::Acquire(const std::string& database_path) {
  const std::string lock_path = database_path + ".lock";
  // Not inherited: a child of this run must not keep the lock alive.
  HANDLE file = CreateFileA(lock_path.c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    errno = GetLastError() == ERROR_PATH_NOT_FOUND ? ENOENT : EACCES;
    return std::nullopt;
  }
  // Without LOCKFILE_FAIL_IMMEDIATELY the call waits while another run
  // holds the lock.
  OVERLAPPED from_start{};
  if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, kWholeLow, kWholeHigh, &from_start)) {
    CloseHandle(file);
    errno = EIO;
    return std::nullopt;
  }
  return DbLock(reinterpret_cast<std::intptr_t>(file));
}

DbLock::~DbLock() {
  if (handle_ == kNone) return;
  // Unlocked before the close: Windows may release a lock left to the
  // close only some time later, keeping the next run waiting.
  OVERLAPPED from_start{};
  UnlockFileEx(AsHandle(handle_), 0, kWholeLow, kWholeHigh, &from_start);
  CloseHandle(AsHandle(handle_));
}

}  // namespace dova
