/*
 * Reads the wall clock by a direct system call, falling back to std::time.
 */
#include <sys/syscall.h>
#include <unistd.h>

#include <ctime>

#include "wall_clock.h"

namespace dova {

std::time_t WallClockNow() {
  timespec now{};
  if (syscall(SYS_clock_gettime, CLOCK_REALTIME, &now) != 0) return std::time(nullptr);
  return now.tv_sec;
}

}  // namespace dova
