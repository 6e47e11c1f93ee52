#pragma once

#include "data_files.h"
#include "prune_rule.h"
#include "records.h"

namespace dova {

// A cleanup run on the shared store, with `now` read by the caller: the
// same records go and are tallied as from the files. True when it
// finished, also when some deletions failed; false when the store could
// not be used (its line has been written).
bool RedisCleanupAt(const SharedStore& shared, const PruneTimes& times, Seconds now);

}  // namespace dova
