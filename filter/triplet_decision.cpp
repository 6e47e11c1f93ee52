#include "triplet_decision.h"

namespace dova {
namespace {

bool StoreRecord(Database& db, const std::string& key, const GreylistRecord& record) {
  return db.Store(key, FormatGreylistRecord(record));
}

}  // namespace

TripletState StateOf(const GreylistRecord* record, std::int32_t timeo, Seconds now) {
  if (record == nullptr) return TripletState::kNew;
  const Seconds elapsed = now - record->rtime;
  return elapsed > timeo ? TripletState::kRipe : TripletState::kWaiting;
}

GreylistRecord AfterAttempt(const GreylistRecord* record, TripletState state, Seconds now) {
  if (state == TripletState::kNew || record == nullptr) return GreylistRecord{now, now, 0, 1};
  GreylistRecord next = *record;
  next.mtime = now;
  if (state == TripletState::kRipe)
    ++next.mcnt;
  else
    ++next.acnt;
  return next;
}

TripletResult TestTriplet(Database& db, const std::string& key, std::int32_t timeo, Seconds now) {
  std::string text;
  std::optional<GreylistRecord> record;
  switch (db.Fetch(key, &text)) {
    case Database::Fetched::kError:
      return TripletResult::kFailed;
    case Database::Fetched::kAbsent:
      break;
    case Database::Fetched::kFound:
      record = ParseGreylistRecord(text);
      if (!record) return TripletResult::kFailed;  // left in place for cleanup
      break;
  }
  const GreylistRecord* found = record ? &*record : nullptr;
  const TripletState state = StateOf(found, timeo, now);
  const bool stored = StoreRecord(db, key, AfterAttempt(found, state, now));
  switch (state) {
    case TripletState::kNew: return stored ? TripletResult::kGreylisted : TripletResult::kFailed;
    case TripletState::kRipe: return stored ? TripletResult::kPass : TripletResult::kFailed;
    case TripletState::kWaiting: break;
  }
  // Still waiting: a lost count does not change the answer.
  return TripletResult::kGreylisted;
}

}  // namespace dova
