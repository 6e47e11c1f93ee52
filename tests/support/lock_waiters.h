#pragma once

#include <chrono>
#include <string>

namespace testing_support {

// Whether a process is blocked waiting for a lock on the file at `path`:
// the kernel lists each such wait in /proc/locks ("->"), by the file's
// device and inode. Linux only.
bool SomeoneWaitsForLock(const std::string& path);

// Waits until a process is blocked on a lock of `path`; false when none
// is within `timeout`.
bool WaitForLockWaiter(const std::string& path,
                       std::chrono::milliseconds timeout = std::chrono::seconds(20));

}  // namespace testing_support
