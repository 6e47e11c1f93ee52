#pragma once

#include <optional>
#include <string>
#include <vector>

#include "data_files.h"
#include "database.h"
#include "prune_rule.h"
#include "records.h"

namespace dova {

// What one walk of the greylist database found to remove. Each key is
// on at most one list; lists are in the order they are acted on.
struct Prunable {
  std::vector<std::string> lame;     // never passed and idle too long, or unreadable
  std::vector<std::string> expired;  // idle too long, not lame
};

// Walks every record once without changing the database; the records
// found are left out of its next compaction. A walk that finds the file
// damaged mends it and starts again; nothing when it still cannot finish
// (its line written).
std::optional<Prunable> FindPrunable(Database& db, const PruneTimes& times, Seconds now);

// A cleanup run on the records in `stores`: true when it finished (also
// when some deletions failed), false when the greylist cannot be opened
// or walked (its line has been written).
bool Cleanup(const RecordStores& stores, const PruneTimes& times);

// Cleanup with `now` read by the caller.
bool CleanupAt(const RecordStores& stores, const PruneTimes& times, Seconds now);

}  // namespace dova
