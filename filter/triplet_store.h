#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "records.h"
#include "settings.h"
#include "triplet_decision.h"

namespace dova {

// The greylist records a check run tests its triplets against: the gdbm
// file in the data root, or the shared store the settings name. Held open
// for one run.
class TripletStore {
 public:
  virtual ~TripletStore() = default;
  // Tests one triplet and writes its record back as one step.
  virtual TripletResult Test(const std::string& key, std::int32_t timeo, Seconds now) = 0;
};

// Opens the store the settings name; nothing after its failure line.
std::unique_ptr<TripletStore> OpenTripletStore(const Settings& settings);

}  // namespace dova
