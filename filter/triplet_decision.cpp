#include "triplet_decision.h"

namespace dova {
namespace {

bool StoreRecord(Database& db, const std::string& key, const GreylistRecord& record) {
  return db.Store(key, FormatGreylistRecord(record));
}

}  // namespace

TripletResult Attempt(GreylistRecord& record, std::int32_t timeo, Seconds now) {
  record.mtime = now;
  if (now - record.rtime > timeo) {
    record.mcnt = OneMore(record.mcnt);
    return TripletResult::kPass;
  }
  record.acnt = OneMore(record.acnt);
  return TripletResult::kGreylisted;
}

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
  const TripletResult result = Attempt(*record, timeo, now);
  const bool stored = StoreRecord(db, key, *record);
  // Still waiting: a lost count does not change the answer.
  return stored || result == TripletResult::kGreylisted ? result : TripletResult::kFailed;
}

}  // namespace dova
