/*
 * Takes the wall clock from std::time, in whole seconds.
 */
#include <ctime>

#include "wall_clock.h"

namespace dova {

std::time_t WallClockNow() { return std::time(nullptr); }

}  // namespace dova
