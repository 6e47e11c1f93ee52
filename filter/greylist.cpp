#include "greylist.h"

#include <ctime>

#include "database.h"
#include "records.h"
#include "triplet_decision.h"

namespace dova {

int GreylistCheck(const Settings& settings, const Envelope& envelope) {
  if (!envelope.key_address) return -1;
  std::unique_ptr<Database> db = Database::Open(DataPath(settings, "dova.dbm"));
  if (!db) return -1;
  int greylisted = 0;
  int failed = 0;
  // Every triplet is tested and written, also after one was greylisted, so
  // each recipient's record stays current.
  for (const std::string& recipient : envelope.recipients) {
    std::string key = TripletKey(*envelope.key_address, envelope.sender, recipient);
    switch (TestTriplet(*db, key, settings.timeo, std::time(nullptr))) {
      case TripletResult::kPass: break;
      case TripletResult::kGreylisted: ++greylisted; break;
      case TripletResult::kFailed: ++failed; break;
    }
  }
  db.reset();  // closed before the outcome is reported
  if (failed > 0) return -1;
  return greylisted > 0 ? 1 : 0;
}

}  // namespace dova
