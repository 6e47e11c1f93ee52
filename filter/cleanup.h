#pragma once

#include <string>
#include <vector>

#include "database.h"
#include "records.h"
#include "settings.h"

namespace dova {

// What one walk of the greylist database found to remove. Each key is
// on at most one list; lists are in the order they are acted on.
struct Prunable {
  std::vector<std::string> lame;     // never passed and idle too long, or unreadable
  std::vector<std::string> expired;  // idle too long, not lame
};

// Walks every key once without changing the database.
Prunable FindPrunable(Database& db, const Settings& settings, Seconds now);

// Cleanup with `now` read by the caller.
int CleanupAt(const Settings& settings, Seconds now);

}  // namespace dova
