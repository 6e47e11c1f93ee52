#pragma once

#include <cstdint>
#include <string>

#include "database.h"
#include "records.h"

namespace dova {

enum class TripletResult { kPass, kGreylisted, kFailed };

// Where a triplet stands at `now`, from its record alone: new without a
// record, ripe once more than `timeo` seconds went by since it was first
// seen, waiting before that.
enum class TripletState { kNew, kWaiting, kRipe };
TripletState StateOf(const GreylistRecord* record, std::int32_t timeo, Seconds now);

// The record a check run at `now` stores for a triplet in `state`.
GreylistRecord AfterAttempt(const GreylistRecord* record, TripletState state, Seconds now);

// Looks up one triplet, creates or updates its record and decides: it
// passes once more than `timeo` seconds went by since it was first seen.
TripletResult TestTriplet(Database& db, const std::string& key, std::int32_t timeo, Seconds now);

}  // namespace dova
