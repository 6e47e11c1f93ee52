#include "prune_rule.h"

namespace dova {

Prune PruneRuleFor(std::string_view text, const Settings& settings, Seconds now) {
  return PruneRuleFor(ParseGreylistRecord(text), settings, now);
}

Prune PruneRuleFor(const std::optional<GreylistRecord>& record, const Settings& settings,
                   Seconds now) {
  if (!record) return Prune::kLame;
  Seconds idle = now - record->mtime;
  if (record->mcnt == 0 && idle > settings.lametimeo) return Prune::kLame;
  if (idle > settings.exptimeo) return Prune::kExpired;
  return Prune::kKeep;
}

}  // namespace dova
