#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "data_files.h"
#include "greylist_decision.h"
#include "records.h"

namespace dova {

// The greylist records a check run tests its triplets against: the gdbm
// file in the data root, or the shared store. Held open for one run.
class TripletStore {
 public:
  virtual ~TripletStore() = default;
  // Tests one triplet and writes its record back as one step.
  virtual Verdict Test(const std::string& key, std::int32_t timeo, Seconds now) = 0;
  // The shared store stopped answering during the run; the files never do.
  virtual bool Unreachable() const { return false; }
};

// Opens the store in use; nothing after its failure line. `*unreachable`,
// when given, tells whether the failure was a shared store that could not
// be reached rather than one that refused or a file. `first_key`, when not
// empty, is the key the run tests first: the shared store reads its record
// in the same round trip as it greets the server.
std::unique_ptr<TripletStore> OpenTripletStore(const RecordStores& stores,
                                               bool* unreachable = nullptr,
                                               const std::string& first_key = {});

}  // namespace dova
