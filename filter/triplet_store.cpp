#include "triplet_store.h"

#include "data_files.h"
#include "database.h"
#include "redis_triplets.h"

namespace dova {
namespace {

// The file in the data root: its lock makes all triplets of a run one unit.
class FileTripletStore : public TripletStore {
 public:
  explicit FileTripletStore(std::unique_ptr<Database> db) : db_(std::move(db)) {}
  TripletResult Test(const std::string& key, std::int32_t timeo, Seconds now) override {
    return TestTriplet(*db_, key, timeo, now);
  }

 private:
  std::unique_ptr<Database> db_;
};

}  // namespace

std::unique_ptr<TripletStore> OpenTripletStore(const Settings& settings) {
  if (!settings.store.empty()) return OpenRedisTriplets(settings);
  std::unique_ptr<Database> db = Database::Open(DataFilesOf(settings).greylist);
  if (!db) return nullptr;
  return std::make_unique<FileTripletStore>(std::move(db));
}

}  // namespace dova
