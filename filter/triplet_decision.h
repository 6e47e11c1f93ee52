#pragma once

#include <cstdint>
#include <string>

#include "database.h"
#include "records.h"

namespace dova {

enum class TripletResult { kPass, kGreylisted, kFailed };

// One more attempt of a triplet whose record was found at `now`: brings
// the record up to date and decides. It passes once more than `timeo`
// seconds went by since it was first seen.
TripletResult Attempt(GreylistRecord& record, std::int32_t timeo, Seconds now);

// Looks up one triplet, creates or updates its record and decides: it
// passes once more than `timeo` seconds went by since it was first seen.
TripletResult TestTriplet(Database& db, const std::string& key, std::int32_t timeo, Seconds now);

}  // namespace dova
