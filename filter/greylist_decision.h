#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "data_files.h"
#include "envelope.h"
#include "records.h"

namespace dova {

// The greylist decision: for one triplet, and for a message as the
// triplets of all its recipients. The numbers are those of the greylist
// test's outcome: pass 0, greylisted 1, error negative.
enum class Verdict { kPass = 0, kGreylisted = 1, kFailed = -1 };

// The greylist test of every triplet of a complete envelope against the
// records in `stores`: kPass when every triplet passes, kGreylisted when at
// least one is greylisted and none failed, kFailed on error (its message
// already on standard error). A triplet passes once more than `timeo`
// seconds went by since it was first seen.
Verdict GreylistCheck(const RecordStores& stores, std::int32_t timeo, const Envelope& envelope);

// One more attempt of a triplet whose record was found at `now`: brings
// the record up to date and decides.
Verdict Attempt(GreylistRecord& record, std::int32_t timeo, Seconds now);

// What the test of one triplet writes back and answers, given the record
// text found for it (nothing: no record yet).
struct TripletStep {
  std::optional<std::string> write;  // the record text to store; nothing: leave it
  Verdict stored;                    // the answer once written, or when nothing is
  Verdict unstored;                  // the answer when the write fails
};
TripletStep DecideTriplet(const std::optional<std::string>& found, std::int32_t timeo, Seconds now);

}  // namespace dova
