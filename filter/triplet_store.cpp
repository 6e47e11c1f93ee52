/*
 * Opens the greylist records a run works on, from the shared store or from the gdbm file, behind
 * one interface. For the file, Update fetches the text, lets the caller's step decide and stores
 * what it returns, holding the database open between calls.
 */
#include "triplet_store.h"

#include "database.h"
#include "redis_triplets.h"

namespace dova {
namespace {

// The file in the data root: its lock makes all triplets of a run one unit.
class FileTripletStore : public TripletStore {
 public:
  explicit FileTripletStore(std::unique_ptr<Database> db) : db_(std::move(db)) {}
  Verdict Update(const std::string& key, const Step& decide) override {
    std::string text;
    std::optional<std::string> found;
    switch (db_->Fetch(key, &text)) {
      case Database::Fetched::kError: return Verdict::kFailed;
      case Database::Fetched::kAbsent: break;
      case Database::Fetched::kFound: found = std::move(text); break;
    }
    const TripletStep step = decide(found);
    // Nothing to write means the record stays untouched and the stored answer holds as it is.
    if (!step.write) return step.stored;
    return db_->Store(key, *step.write) ? step.stored : step.unstored;
  }

 private:
  std::unique_ptr<Database> db_;
};

}  // namespace

std::unique_ptr<TripletStore> OpenTripletStore(const RecordStores& stores, bool* unreachable,
                                               const std::string& first_key) {
  // Cleared first, so a file that fails to open leaves it false.
  if (unreachable != nullptr) *unreachable = false;
  if (stores.UsesSharedStore()) return OpenRedisTriplets(stores.shared, unreachable, first_key);
  std::unique_ptr<Database> db = Database::Open(stores.files.greylist);
  if (!db) return nullptr;
  return std::make_unique<FileTripletStore>(std::move(db));
}

}  // namespace dova
