#include "greylist.h"

#include <ctime>

#include "records.h"
#include "triplet_store.h"
#include "wall_clock.h"

namespace dova {

int GreylistCheck(const Settings& settings, const Envelope& envelope) {
  if (!envelope.key_address) return -1;
  std::unique_ptr<TripletStore> store = OpenTripletStore(settings);
  if (!store) return -1;
  int greylisted = 0;
  int failed = 0;
  // Every triplet is tested and written, also after one was greylisted, so
  // each recipient's record stays current.
  for (const std::string& recipient : envelope.recipients) {
    std::string key = TripletKey(*envelope.key_address, envelope.sender, recipient);
    switch (store->Test(key, settings.timeo, WallClockNow())) {
      case TripletResult::kPass: break;
      case TripletResult::kGreylisted: ++greylisted; break;
      case TripletResult::kFailed: ++failed; break;
    }
  }
  store.reset();  // closed before the outcome is reported
  if (failed > 0) return -1;
  return greylisted > 0 ? 1 : 0;
}

}  // namespace dova
