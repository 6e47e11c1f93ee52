#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "data_files.h"
#include "greylist_decision.h"

namespace dova {

// The greylist records a check run tests its triplets against: the gdbm
// file in the data root, or the shared store. Held open for one run. The
// store knows nothing of the decision: it hands the record text it found
// to `step` and writes back what that returns, as one step that no other
// run's write can come between.
class TripletStore {
 public:
  using Step = std::function<TripletStep(const std::optional<std::string>& found)>;
  virtual ~TripletStore() = default;
  // Reads the record of `key` (nothing when there is none), decides with
  // `step` and writes its result back; the step's answer, kFailed when the
  // record cannot be read.
  virtual Verdict Update(const std::string& key, const Step& step) = 0;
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
