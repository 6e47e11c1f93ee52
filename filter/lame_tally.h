#pragma once

#include <optional>
#include <string>
#include <vector>

#include "records.h"

namespace dova {

// The lame record of a key address after one more lame triplet, from the
// text found for it (nothing: none yet): one more at `tally_start`, or a
// first one at `now` when there was none or it does not parse (its line
// has then been written).
LameRecord NextLameRecord(const std::optional<std::string>& found, Seconds tally_start,
                          Seconds now);

// Adds one to the lame record of each triplet's key address in the lame
// database `lame_path`, creating the file even when there is nothing to
// tally. Keys are raw triplet keys in tally order. Failures write their
// line and end nothing but the entry they concern.
void TallyLame(const std::string& lame_path, const std::vector<std::string>& triplet_keys);

}  // namespace dova
