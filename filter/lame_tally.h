#pragma once

#include <string>
#include <vector>

#include "settings.h"

namespace dova {

// Adds one to the lame record of each triplet's key address in
// "dova-lame.dbm", creating the file even when there is nothing to tally.
// Keys are raw triplet keys in tally order. Failures write their line and
// end nothing but the entry they concern.
void TallyLame(const Settings& settings, const std::vector<std::string>& triplet_keys);

}  // namespace dova
