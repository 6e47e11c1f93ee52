#include "triplet_decision.h"

namespace dova {

TripletStep DecideTriplet(const std::optional<std::string>& found, std::int32_t timeo,
                          Seconds now) {
  if (!found) {
    GreylistRecord fresh{now, now, 0, 1};
    return {FormatGreylistRecord(fresh), TripletResult::kGreylisted, TripletResult::kFailed};
  }
  std::optional<GreylistRecord> record = ParseGreylistRecord(*found);
  if (!record) {
    // Left in place for cleanup.
    return {std::nullopt, TripletResult::kFailed, TripletResult::kFailed};
  }
  record->mtime = now;
  Seconds elapsed = now - record->rtime;
  if (elapsed > timeo) {
    ++record->mcnt;
    return {FormatGreylistRecord(*record), TripletResult::kPass, TripletResult::kFailed};
  }
  // Still waiting: a lost count does not change the answer.
  ++record->acnt;
  return {FormatGreylistRecord(*record), TripletResult::kGreylisted, TripletResult::kGreylisted};
}

TripletResult TestTriplet(Database& db, const std::string& key, std::int32_t timeo, Seconds now) {
  std::string text;
  std::optional<std::string> found;
  switch (db.Fetch(key, &text)) {
    case Database::Fetched::kError: return TripletResult::kFailed;
    case Database::Fetched::kAbsent: break;
    case Database::Fetched::kFound: found = std::move(text); break;
  }
  TripletStep step = DecideTriplet(found, timeo, now);
  if (!step.write) return step.stored;
  return db.Store(key, *step.write) ? step.stored : step.unstored;
}

}  // namespace dova
