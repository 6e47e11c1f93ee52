#pragma once

#include "records.h"
#include "settings.h"

namespace dova {

// A cleanup run on the shared store the settings name, with `now` read by
// the caller: the same records go and are tallied as from the files. 0
// when it finished, also when some deletions failed; a negative value when
// the store could not be used (its line has been written).
int RedisCleanupAt(const Settings& settings, Seconds now);

}  // namespace dova
