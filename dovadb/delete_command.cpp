#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "escape.h"
#include "local_time.h"
#include "picked_records.h"
#include "store_access.h"

namespace dovadb {
namespace {

// One record to delete and how to report it.
struct Doomed {
  std::string raw_key;
  std::string shown;
};

// More than one record goes only when the administrator said so.
bool Confirmed(const Request& request, size_t count) {
  if (count <= 1 || request.yes) return true;
  std::fprintf(stderr, "%zu records match; add --yes to delete them all\n", count);
  return false;
}

// Deletes each record; false if one could not be deleted.
bool DeleteAll(RecordChanges& db, const std::vector<Doomed>& doomed,
               std::vector<std::string>& lines) {
  bool all = true;
  for (const Doomed& record : doomed) {
    if (db.DeleteRaw(record.raw_key)) {
      lines.push_back("deleted: " + record.shown);
    } else {
      std::fprintf(stderr, "unable to delete record: key=%s\n", record.shown.c_str());
      all = false;
    }
  }
  return all;
}

bool FindTriplets(Request& request, RecordChanges& db, const std::vector<std::string>* keys,
                  std::vector<Doomed>& doomed) {
  const dova::Seconds now = Now();
  std::vector<Picked> picked;
  const bool read = keys ? PickByKeys(db, *keys, request.settings, now, picked)
                         : PickBySelection(db, request.selection, request.settings, now, picked);
  for (const Picked& p : picked) doomed.push_back(Doomed{p.raw_key, Describe(p)});
  return read;
}

bool FindLame(const Request& request, RecordChanges& db, std::vector<Doomed>& doomed) {
  return db.ForEachRawRecord(
      [&] { doomed.clear(); },
      [&](std::string_view raw_key, std::string_view raw_value) {
        const std::string_view client = dova::StoredText(raw_key);
        if (!request.selection.HoldsClient(client)) return;
        const auto record = dova::ReadLameRecord(dova::StoredText(raw_value));
        const std::string count = record ? std::to_string(record->cnt) : "unreadable";
        std::string shown = "lame " + Quoted(client);
        shown.append(" (count ").append(count).append(")");
        doomed.push_back(Doomed{std::string(raw_key), std::move(shown)});
      });
}

}  // namespace

// Space that deleted records leave is reused by later records, and the
// next cleanup that deletes anything compacts the file; so deleting never
// holds check runs up for a compaction.
ExitCode Delete(Request& request) {
  std::optional<std::vector<std::string>> keys;
  if (request.NamesTriplets() && !(keys = NamedTripletKeys(request))) return kBadUsage;
  std::vector<Doomed> doomed;
  std::vector<std::string> lines;
  bool deleted = true;
  {
    const auto use = keys ? dova::Database::Use::kFewRecords : dova::Database::Use::kWholeFile;
    std::unique_ptr<RecordChanges> db =
        OpenForChanges(request, request.lame ? Records::kLame : Records::kGreylist, use);
    if (!db) return kDatabaseError;
    const bool read = request.lame ? FindLame(request, *db, doomed)
                                   : FindTriplets(request, *db, keys ? &*keys : nullptr, doomed);
    if (!read) return kDatabaseError;
    if (!Confirmed(request, doomed.size())) return kBadUsage;
    deleted = DeleteAll(*db, doomed, lines);
  }
  for (const std::string& line : lines) std::printf("%s\n", line.c_str());
  if (!deleted) return kDatabaseError;
  return doomed.empty() ? kNothingMatched : kDone;
}

}  // namespace dovadb
