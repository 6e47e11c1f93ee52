#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "database.h"
#include "records.h"

namespace dova {

enum class TripletResult { kPass, kGreylisted, kFailed };

// One more attempt of a triplet whose record was found at `now`: brings
// the record up to date and decides. It passes once more than `timeo`
// seconds went by since it was first seen.
TripletResult Attempt(GreylistRecord& record, std::int32_t timeo, Seconds now);

// What the test of one triplet writes back and answers, given the record
// text found for it (nothing: no record yet).
struct TripletStep {
  std::optional<std::string> write;  // the record text to store; nothing: leave it
  TripletResult stored;              // the answer once written, or when nothing is
  TripletResult unstored;            // the answer when the write fails
};
TripletStep DecideTriplet(const std::optional<std::string>& found, std::int32_t timeo,
                          Seconds now);

// Looks up one triplet, creates or updates its record and decides.
TripletResult TestTriplet(Database& db, const std::string& key, std::int32_t timeo, Seconds now);

}  // namespace dova
