#include "greylist_decision.h"

#include <cstdio>

#include "triplet_store.h"
#include "wall_clock.h"

namespace dova {

namespace {

// A shared store that cannot be reached fails the run, as a database file
// that cannot be opened does; or, where the settings say so, the message
// goes through without greylisting, so that mail keeps flowing while the
// store is down.
Verdict StoreUnreachable(const RecordStores& stores) {
  if (!stores.shared.pass_when_unreachable) return Verdict::kFailed;
  std::fprintf(stderr,
               "passed without greylisting: the store cannot be reached (storefail=pass)\n");
  return Verdict::kPass;
}

}  // namespace

Verdict GreylistCheck(const RecordStores& stores, std::int32_t timeo, const Envelope& envelope) {
  if (!envelope.key_address) return Verdict::kFailed;
  bool unreachable = false;
  const std::string first_key =
      envelope.recipients.empty()
          ? std::string()
          : TripletKey(*envelope.key_address, envelope.sender, envelope.recipients.front());
  std::unique_ptr<TripletStore> store = OpenTripletStore(stores, &unreachable, first_key);
  if (!store) return unreachable ? StoreUnreachable(stores) : Verdict::kFailed;
  int greylisted = 0;
  int failed = 0;
  // Every triplet is tested and written, also after one was greylisted, so
  // each recipient's record stays current.
  for (const std::string& recipient : envelope.recipients) {
    std::string key = TripletKey(*envelope.key_address, envelope.sender, recipient);
    const Seconds now = WallClockNow();
    const auto decide = [&](const std::optional<std::string>& found) {
      return DecideTriplet(found, timeo, now);
    };
    switch (store->Update(key, decide)) {
      case Verdict::kPass: break;
      case Verdict::kGreylisted: ++greylisted; break;
      case Verdict::kFailed: ++failed; break;
    }
  }
  unreachable = store->Unreachable();
  store.reset();  // closed before the outcome is reported
  if (failed > 0) return unreachable ? StoreUnreachable(stores) : Verdict::kFailed;
  return greylisted > 0 ? Verdict::kGreylisted : Verdict::kPass;
}

Verdict Attempt(GreylistRecord& record, std::int32_t timeo, Seconds now) {
  record.mtime = now;
  if (now - record.rtime > timeo) {
    record.mcnt = OneMore(record.mcnt);
    return Verdict::kPass;
  }
  record.acnt = OneMore(record.acnt);
  return Verdict::kGreylisted;
}

TripletStep DecideTriplet(const std::optional<std::string>& found, std::int32_t timeo,
                          Seconds now) {
  if (!found) {
    GreylistRecord fresh{now, now, 0, 1};
    return {FormatGreylistRecord(fresh), Verdict::kGreylisted, Verdict::kFailed};
  }
  std::optional<GreylistRecord> record = ParseGreylistRecord(*found);
  if (!record) {
    // Left in place for cleanup.
    return {std::nullopt, Verdict::kFailed, Verdict::kFailed};
  }
  const Verdict result = Attempt(*record, timeo, now);
  // Still waiting: a lost count does not change the answer.
  const Verdict unstored = result == Verdict::kGreylisted ? result : Verdict::kFailed;
  return {FormatGreylistRecord(*record), result, unstored};
}

}  // namespace dova
