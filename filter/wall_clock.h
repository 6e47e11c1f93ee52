#pragma once

#include <ctime>

namespace dova {

// Seconds since the epoch, as std::time gives them. On Linux the kernel is
// asked directly: the C library's faster path reads the time from pages
// the kernel maps into the process, and the first touch of those costs a
// short-lived check run two page faults, more than the call it saves.
std::time_t WallClockNow();

}  // namespace dova
