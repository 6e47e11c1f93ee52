/*
 * Decides whether a triplet passes or stays greylisted and brings its record up to date.
 * TestTriplet fetches the record text, DecideTriplet turns it into a step without touching the
 * database, and Attempt applies the time rule. The step carries two answers, and the outcome of
 * the write picks one.
 */
#include "triplet_decision.h"

namespace dova {

TripletResult Attempt(GreylistRecord& record, std::int32_t timeo, Seconds now) {
  record.mtime = now;
  // Strictly more: with rtime 1000 and timeo 300, 1300 still waits and 1301 passes. rtime stays as
  // it is, so a retry does not restart the wait.
  if (now - record.rtime > timeo) {
    record.mcnt = OneMore(record.mcnt);
    return TripletResult::kPass;
  }
  record.acnt = OneMore(record.acnt);
  return TripletResult::kGreylisted;
}

TripletStep DecideTriplet(const std::optional<std::string>& found, std::int32_t timeo,
                          Seconds now) {
  if (!found) {
    GreylistRecord fresh{now, now, 0, 1};
    // Unstored, a first attempt fails: with no record, the next one would count as first again.
    return {FormatGreylistRecord(fresh), TripletResult::kGreylisted, TripletResult::kFailed};
  }
  std::optional<GreylistRecord> record = ParseGreylistRecord(*found);
  if (!record) {
    // Left in place for cleanup.
    return {std::nullopt, TripletResult::kFailed, TripletResult::kFailed};
  }
  const TripletResult result = Attempt(*record, timeo, now);
  // Still waiting: a lost count does not change the answer.
  const TripletResult unstored =
      result == TripletResult::kGreylisted ? result : TripletResult::kFailed;
  return {FormatGreylistRecord(*record), result, unstored};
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
