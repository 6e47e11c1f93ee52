/*
 * Detects a blocked lock request by searching the text of /proc/locks, and polls that search until
 * it succeeds or time runs out.
 */
#include "lock_waiters.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <fstream>
#include <thread>

namespace testing_support {

bool SomeoneWaitsForLock(const std::string& path) {
  struct stat file {};
  if (stat(path.c_str(), &file) != 0) return false;
  // As /proc/locks writes a file: major and minor in hex, inode in decimal.
  char id[64];
  // The spaces and colons around the numbers keep inode 123 from matching 1234 or 5123.
  std::snprintf(id, sizeof id, " %02x:%02x:%lu ", major(file.st_dev), minor(file.st_dev),
                static_cast<unsigned long>(file.st_ino));
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line))
    if (line.find(" -> ") != std::string::npos && line.find(id) != std::string::npos) return true;
  return false;
}

bool WaitForLockWaiter(const std::string& path, std::chrono::milliseconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (!SomeoneWaitsForLock(path)) {
    // The deadline is tested after a look, so even a zero timeout checks once. A file that does
    // not exist yet just counts as no waiter.
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace testing_support
