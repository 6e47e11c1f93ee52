#include "cleanup.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <utility>

#include "lame_tally.h"
#include "redis_cleanup.h"

namespace dova {
namespace {

// Deletes each key in place, writing a line for each one that fails;
// returns how many went.
int DeleteAll(Database& db, const std::vector<std::string>& keys) {
  int deleted = 0;
  for (const std::string& raw_key : keys) {
    if (db.DeleteRaw(raw_key)) {
      ++deleted;
    } else {
      std::string text(StoredText(raw_key));
      std::fprintf(stderr, "unable to delete record: key='%s'\n", text.c_str());
    }
  }
  return deleted;
}

using Found = std::vector<std::pair<std::size_t, std::string>>;

// Keys in the order gdbm's key walk meets them, the most recently met
// first, as the lists are kept.
std::vector<std::string> MostRecentFirst(Found found) {
  std::sort(found.begin(), found.end(),
            [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<std::string> keys;
  keys.reserve(found.size());
  for (auto& entry : found) keys.push_back(std::move(entry.second));
  return keys;
}

// One walk over every record; false when it met damage.
bool Walk(Database& db, const PruneTimes& times, Seconds now, Prunable& prunable) {
  Found lame, expired;
  const auto visit = [&](std::size_t position, std::string_view raw_key,
                         std::string_view raw_value) {
    switch (PruneRuleFor(StoredText(raw_value), times, now)) {
      case Prune::kLame: lame.emplace_back(position, raw_key); return false;
      case Prune::kExpired: expired.emplace_back(position, raw_key); return false;
      case Prune::kKeep: break;
    }
    return true;
  };
  if (db.ForEachRecord(visit) != Database::Walk::kDone) return false;
  prunable.lame = MostRecentFirst(std::move(lame));
  prunable.expired = MostRecentFirst(std::move(expired));
  return true;
}

}  // namespace

std::optional<Prunable> FindPrunable(Database& db, const PruneTimes& times, Seconds now) {
  Prunable found;
  // A walk that meets damage mends the file and starts again from the
  // beginning, so that no key is counted twice.
  if (Walk(db, times, now, found) || (db.Heal() && Walk(db, times, now, found))) return found;
  std::fprintf(stderr, "unable to walk DB file: file='%s'\n", db.path().c_str());
  return std::nullopt;
}

bool CleanupAt(const RecordStores& stores, const PruneTimes& times, Seconds now) {
  if (stores.UsesSharedStore()) return RedisCleanupAt(stores.shared, times, now);
  std::optional<Prunable> found;
  {
    std::unique_ptr<Database> db = Database::Open(stores.files.greylist);
    if (!db) return false;
    db->RemoveLeftoverCopies();
    found = FindPrunable(*db, times, now);
    if (!found) return false;
    // The compact copy leaves the records found out; if it cannot be
    // written (a full disk), they are deleted in place instead.
    if ((!found->lame.empty() || !found->expired.empty()) && !db->Compact()) {
      DeleteAll(*db, found->lame);
      DeleteAll(*db, found->expired);
    }
  }
  // The greylist database is closed before the lame one is opened, so no
  // two runs can wait for each other.
  TallyLame(stores.files.lame, found->lame);
  return true;
}

bool Cleanup(const RecordStores& stores, const PruneTimes& times) {
  return CleanupAt(stores, times, std::time(nullptr));
}

}  // namespace dova
