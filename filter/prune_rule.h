#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "records.h"
#include "settings.h"

namespace dova {

enum class Prune { kKeep, kLame, kExpired };

// How long a greylist record may stay idle before cleanup removes it.
struct PruneTimes {
  std::int32_t lametimeo;  // seconds, for a record that never passed
  std::int32_t exptimeo;   // seconds, for any other record
};

inline PruneTimes PruneTimesOf(const Settings& settings) {
  return PruneTimes{settings.lametimeo, settings.exptimeo};
}

// What cleanup does with a greylist record text: lame when it never passed
// and has been idle for longer than `lametimeo`, or when it does not parse
// (its line has then been written); expired when it is not lame and has
// been idle for longer than `exptimeo`.
Prune PruneRuleFor(std::string_view text, const PruneTimes& times, Seconds now);

// The same for a record already read; nothing stands for a text that does
// not parse.
Prune PruneRuleFor(const std::optional<GreylistRecord>& record, const PruneTimes& times,
                   Seconds now);

}  // namespace dova
