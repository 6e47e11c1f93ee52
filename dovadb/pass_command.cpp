#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "escape.h"
#include "greylist_decision.h"
#include "local_time.h"
#include "picked_records.h"
#include "store_access.h"

namespace dovadb {
namespace {

// The first-seen time that makes a triplet ripe at `now`: more than
// `timeo` seconds ago. Nothing when no time since 1970 is early enough.
std::optional<dova::Seconds> RipeSince(std::int32_t timeo, dova::Seconds now) {
  const dova::Seconds since = std::min(now, now - timeo - 1);
  if (since < 0) return std::nullopt;
  return since;
}

// The record that lets the triplet's next message through. It counts as
// seen now, so that the next cleanup does not take it for lame before the
// partner's next message had a chance to arrive.
dova::GreylistRecord Ripened(const std::optional<dova::GreylistRecord>& record, dova::Seconds since,
                             dova::Seconds now) {
  dova::GreylistRecord ripe = record.value_or(dova::GreylistRecord{since, now, 0, 0});
  ripe.rtime = std::min(ripe.rtime, since);
  ripe.mtime = now;
  return ripe;
}

struct PassRun {
  RecordChanges& db;
  dova::Seconds since, now;
  std::vector<std::string> lines;  // printed once the database is closed

  bool Ripen(const std::string& key, const std::optional<dova::GreylistRecord>& record,
             const std::string& done) {
    if (!db.Store(key, dova::FormatGreylistRecord(Ripened(record, since, now)))) return false;
    lines.push_back(done);
    return true;
  }

  bool Apply(const Picked& picked) {
    if (picked.state == RowState::kRipe) {
      lines.push_back("already ripe: " + Quoted(picked.key));
      return true;
    }
    std::string done = "made ripe: " + Quoted(picked.key);
    done.append(" (was ").append(StateName(picked.state)).append(")");
    return Ripen(picked.key, picked.record, done);
  }

  bool Create(const std::string& key) {
    return Ripen(key, std::nullopt, "created ripe: " + Quoted(key));
  }
};

// Applies the pass to each named key, creating the ones without a record.
bool PassNamed(PassRun& run, const std::vector<std::string>& keys,
               const std::vector<Picked>& picked) {
  for (const std::string& key : keys) {
    auto found =
        std::find_if(picked.begin(), picked.end(), [&](const Picked& p) { return p.key == key; });
    if (!(found == picked.end() ? run.Create(key) : run.Apply(*found))) return false;
  }
  return true;
}

}  // namespace

ExitCode Pass(Request& request) {
  const dova::Settings& settings = request.settings;
  const dova::Seconds now = Now();
  const std::optional<dova::Seconds> since = RipeSince(settings.timeo, now);
  if (!since) {
    std::fprintf(stderr, "with timeo %d no triplet can be ripe\n", settings.timeo);
    return kBadUsage;
  }
  std::optional<std::vector<std::string>> keys;
  if (request.NamesTriplets() && !(keys = NamedTripletKeys(request))) return kBadUsage;

  std::vector<Picked> picked;
  std::vector<std::string> lines;
  bool stored = true;
  {
    const auto use = keys ? dova::Database::Use::kFewRecords : dova::Database::Use::kWholeFile;
    std::unique_ptr<RecordChanges> db = OpenForChanges(request, Records::kGreylist, use);
    if (!db) return kDatabaseError;
    const bool read = keys ? PickByKeys(*db, *keys, settings, now, picked)
                           : PickBySelection(*db, request.selection, settings, now, picked);
    if (!read) return kDatabaseError;
    PassRun run{*db, *since, now, {}};
    if (keys) {
      stored = PassNamed(run, *keys, picked);
    } else {
      for (const Picked& p : picked)
        if (!(stored = run.Apply(p))) break;
    }
    lines = std::move(run.lines);
  }
  for (const std::string& line : lines) std::printf("%s\n", line.c_str());
  if (!stored) return kDatabaseError;
  return keys || !picked.empty() ? kDone : kNothingMatched;
}

}  // namespace dovadb
