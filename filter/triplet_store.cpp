#include "triplet_store.h"

#include "database.h"
#include "redis_triplets.h"

namespace dova {
namespace {

// The file in the data root: its lock makes all triplets of a run one unit.
class FileTripletStore : public TripletStore {
 public:
  explicit FileTripletStore(std::unique_ptr<Database> db) : db_(std::move(db)) {}
  Verdict Test(const std::string& key, std::int32_t timeo, Seconds now) override {
    return TestTriplet(*db_, key, timeo, now);
  }

 private:
  std::unique_ptr<Database> db_;
};

}  // namespace

std::unique_ptr<TripletStore> OpenTripletStore(const RecordStores& stores, bool* unreachable,
                                               const std::string& first_key) {
  if (unreachable != nullptr) *unreachable = false;
  if (stores.UsesSharedStore()) return OpenRedisTriplets(stores.shared, unreachable, first_key);
  std::unique_ptr<Database> db = Database::Open(stores.files.greylist);
  if (!db) return nullptr;
  return std::make_unique<FileTripletStore>(std::move(db));
}

}  // namespace dova
