#include "cleanup.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "db_file.h"
#include "greylist.h"
#include "lame_tally.h"
#include "prune_rule.h"
#include "redis_cleanup.h"

namespace dova {
namespace {

// Deletes each key, writing a line for each one that fails; returns how
// many went.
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

// gdbm reorganises and recovers into "<database>.XXXXXX" beside the file
// and renames that over it; a run killed meanwhile leaves the copy behind.
// Only a run holding the lock writes such a copy, so under the lock every
// one found is left over.
bool IsLeftoverCopy(const std::string& name, const std::string& database_name) {
  if (name.size() != database_name.size() + 7 || name.rfind(database_name + ".", 0) != 0)
    return false;
  return std::all_of(name.end() - 6, name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  });
}

// Linking std::filesystem would double the size of the program, and with
// it the start-up of every check run; the folder is listed through the
// platform instead.
void RemoveLeftoverCopies(const Settings& settings, const std::string& database_name) {
  for (const std::string& name : FolderEntries(settings.root)) {
    if (!IsLeftoverCopy(name, database_name)) continue;
    std::string path = DataPath(settings, name);
    if (std::remove(path.c_str()) == 0)
      std::fprintf(stderr, "removed leftover DB copy: file='%s'\n", path.c_str());
  }
}

}  // namespace

Prunable FindPrunable(Database& db, const Settings& settings, Seconds now) {
  Prunable found;
  db.ForEachKey([&](const std::string& raw_key) {
    std::string text;
    if (db.FetchRaw(raw_key, &text) != Database::Fetched::kFound) return;
    switch (PruneRuleFor(text, settings, now)) {
      case Prune::kLame: found.lame.push_back(raw_key); break;
      case Prune::kExpired: found.expired.push_back(raw_key); break;
      case Prune::kKeep: break;
    }
  });
  // The most recently found entry comes first.
  std::reverse(found.lame.begin(), found.lame.end());
  std::reverse(found.expired.begin(), found.expired.end());
  return found;
}

int CleanupAt(const Settings& settings, Seconds now) {
  if (!settings.store.empty()) return RedisCleanupAt(settings, now);
  Prunable found;
  {
    std::unique_ptr<Database> db =
        Database::Open(DataPath(settings, "dova.dbm"), Database::Use::kWholeFile);
    if (!db) return -1;
    RemoveLeftoverCopies(settings, "dova.dbm");
    found = FindPrunable(*db, settings, now);
    // Deletions wait for the end of the walk: gdbm's key walk needs an
    // unchanged database.
    int deleted = DeleteAll(*db, found.lame) + DeleteAll(*db, found.expired);
    if (deleted > 0) db->Compact();
  }
  // The greylist database is closed before the lame one is opened, so no
  // two runs can wait for each other.
  TallyLame(settings, found.lame);
  return 0;
}

int Cleanup(const Settings& settings) { return CleanupAt(settings, std::time(nullptr)); }

}  // namespace dova
