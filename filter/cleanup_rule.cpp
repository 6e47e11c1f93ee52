/*
 * Sorts a record into lame, expired or kept by its idle time.
 */
#include "cleanup_rule.h"

namespace dova {

CleanupFate FateOf(const std::optional<GreylistRecord>& record, const Settings& settings,
                   Seconds now) {
  if (!record) return CleanupFate::kLame;
  const Seconds idle = now - record->mtime;
  // Tested before expiry, so lame wins when both limits are passed.
  if (record->mcnt == 0 && idle > settings.lametimeo) return CleanupFate::kLame;
  if (idle > settings.exptimeo) return CleanupFate::kExpired;
  return CleanupFate::kKeep;
}

}  // namespace dova
