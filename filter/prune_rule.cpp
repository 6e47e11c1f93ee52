/*
 * Sorts a greylist record by its idle seconds since mtime. Limits are exclusive: with exptimeo 100
 * and mcnt 1, idle 100 is kept, 101 expired.
 */
#include "prune_rule.h"

namespace dova {

Prune PruneRuleFor(std::string_view text, const PruneTimes& times, Seconds now) {
  return PruneRuleFor(ParseGreylistRecord(text), times, now);
}

Prune PruneRuleFor(const std::optional<GreylistRecord>& record, const PruneTimes& times,
                   Seconds now) {
  if (!record) return Prune::kLame;
  Seconds idle = now - record->mtime;
  if (record->mcnt == 0 && idle > times.lametimeo) return Prune::kLame;
  if (idle > times.exptimeo) return Prune::kExpired;
  return Prune::kKeep;
}

}  // namespace dova
