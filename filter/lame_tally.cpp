#include "lame_tally.h"

#include <ctime>

#include "database.h"
#include "records.h"

namespace dova {
namespace {

// A triplet key with an empty sender still names its key address, so it is
// tallied under that like any other.
void TallyOne(Database& db, const std::string& raw_key, Seconds tally_start) {
  std::string lame_key(KeyAddressOf(StoredText(raw_key)));
  if (lame_key.empty()) return;
  std::string text;
  std::optional<std::string> found;
  switch (db.Fetch(lame_key, &text)) {
    case Database::Fetched::kError: return;  // never overwrite a tally that could not be read
    case Database::Fetched::kFound: found = std::move(text); break;
    case Database::Fetched::kAbsent: break;
  }
  db.Store(lame_key, FormatLameRecord(NextLameRecord(found, tally_start, std::time(nullptr))));
}

}  // namespace

LameRecord NextLameRecord(const std::optional<std::string>& found, Seconds tally_start,
                          Seconds now) {
  std::optional<LameRecord> record;
  if (found) record = ParseLameRecord(*found);
  if (!record) return LameRecord{now, now, 1};
  record->cnt = OneMore(record->cnt);
  record->mtime = tally_start;
  return *record;
}

void TallyLame(const std::string& lame_path, const std::vector<std::string>& triplet_keys) {
  Seconds tally_start = std::time(nullptr);
  std::unique_ptr<Database> db = Database::Open(lame_path);
  if (!db) return;
  db->RemoveLeftoverCopies();
  for (const std::string& raw_key : triplet_keys) TallyOne(*db, raw_key, tally_start);
}

}  // namespace dova
