#pragma once

#include <optional>

#include "records.h"
#include "settings.h"

namespace dova {

// What a cleanup at `now` does with one greylist record.
enum class CleanupFate {
  kKeep,
  kLame,     // never passed and idle past lametimeo, or unreadable: deleted and tallied
  kExpired,  // idle past exptimeo and not lame: deleted
};

// `record` is nothing when the stored text does not parse.
CleanupFate FateOf(const std::optional<GreylistRecord>& record, const Settings& settings,
                   Seconds now);

}  // namespace dova
