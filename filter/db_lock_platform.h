#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace dova::lock_platform {

// What the lock differs in between platforms; see db_lock.h.

// When this run of the system started, in seconds since 1970: the wall
// clock minus the time since the start. Estimates of the same run differ
// by at most `kBootStartTolerance` seconds.
std::int64_t BootStarted();
extern const std::int64_t kBootStartTolerance;
// The system's own name for this run of it; empty where there is none.
std::string BootId();

// Reads up to `size` bytes at the start of the locked file: how many it
// holds there, -1 when they cannot be read.
long ReadStart(std::intptr_t handle, char* buffer, std::size_t size);
bool WriteStart(std::intptr_t handle, const std::string& text);

}  // namespace dova::lock_platform
