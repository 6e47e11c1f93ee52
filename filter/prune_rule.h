#pragma once

#include <optional>
#include <string_view>

#include "records.h"
#include "settings.h"

namespace dova {

enum class Prune { kKeep, kLame, kExpired };

// What cleanup does with a greylist record text: lame when it never passed
// and has been idle for longer than `lametimeo`, or when it does not parse
// (its line has then been written); expired when it is not lame and has
// been idle for longer than `exptimeo`.
Prune PruneRuleFor(std::string_view text, const Settings& settings, Seconds now);

// The same for a record already read; nothing stands for a text that does
// not parse.
Prune PruneRuleFor(const std::optional<GreylistRecord>& record, const Settings& settings,
                   Seconds now);

}  // namespace dova
