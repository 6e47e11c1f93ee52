#include "triplet_decision.h"

namespace dova {
namespace {

bool StoreRecord(Database& db, const std::string& key, const GreylistRecord& record) {
  return db.Store(key, FormatGreylistRecord(record));
}

}  // namespace

TripletResult TestTriplet(Database& db, const std::string& key, std::int32_t timeo, Seconds now) {
  std::string text;
  switch (db.Fetch(key, &text)) {
    case Database::Fetched::kError:
      return TripletResult::kFailed;
    case Database::Fetched::kAbsent: {
      GreylistRecord fresh{now, now, 0, 1};
      return StoreRecord(db, key, fresh) ? TripletResult::kGreylisted : TripletResult::kFailed;
    }
    case Database::Fetched::kFound:
      break;
  }
  std::optional<GreylistRecord> record = ParseGreylistRecord(text);
  if (!record) return TripletResult::kFailed;  // left in place for cleanup
  record->mtime = now;
  Seconds elapsed = now - record->rtime;
  if (elapsed > timeo) {
    ++record->mcnt;
    return StoreRecord(db, key, *record) ? TripletResult::kPass : TripletResult::kFailed;
  }
  // Still waiting: a lost count does not change the answer.
  ++record->acnt;
  StoreRecord(db, key, *record);
  return TripletResult::kGreylisted;
}

}  // namespace dova
