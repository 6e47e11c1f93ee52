/*
 * Counts what the greylist and the lame database hold and prints the totals as text or JSON.
 * ShowStats fills one totals struct per database through WalkSnapshot, which hands the records of
 * a snapshot to a counting lambda. Printing starts only after both walks have succeeded, so a
 * failed walk leaves no half report on standard output. The ranking of lame clients is cut down
 * during its walk and once more after it, so the printers receive it short and sorted.
 */
#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "commands.h"
#include "escape.h"
#include "local_time.h"
#include "store_access.h"

namespace dovadb {
namespace {

constexpr size_t kTopClients = 10;

// Every record falls in exactly one of waiting, ripe and unreadable, so these three add up to
// records. lame and expired count the same records a second time, by their fate.
struct GreylistTotals {
  std::string file;
  std::int64_t bytes = 0;
  std::int64_t records = 0, waiting = 0, ripe = 0, unreadable = 0;
  std::int64_t lame = 0, expired = 0;  // what the next cleanup removes
};

struct LameClient {
  std::string client;
  std::int64_t count = 0;
  dova::Seconds mtime = 0;
};

struct LameTotals {
  std::string file;
  std::int64_t bytes = 0;
  std::int64_t clients = 0, triplets = 0, unreadable = 0;
  std::vector<LameClient> top;  // most lame entries first
};

// Walks a snapshot of one database, noting its name and size; a file
// that does not exist yet has no records.
bool WalkSnapshot(const Request& request, Records which, std::string& name, std::int64_t& bytes,
                  const std::function<void(std::string_view key, std::string_view value)>& visit) {
  std::optional<Snapshot> snapshot = TakeSnapshot(request, which);
  if (!snapshot) return false;
  // Set before the store is tested, so a database file not created yet is still reported under its
  // path, with 0 bytes and zero counts.
  name = snapshot->name;
  bytes = snapshot->bytes;
  return !snapshot->store || snapshot->store->ForEachRecord(visit);
}

bool CountGreylist(const Request& request, GreylistTotals& totals) {
  // Read once before the walk, so that all records are judged against the same moment however long
  // the walk takes.
  const dova::Seconds now = Now();
  return WalkSnapshot(request, Records::kGreylist, totals.file, totals.bytes,
                      [&](std::string_view key, std::string_view value) {
                        const TripletRow row = ReadRow(key, value, request.settings, now);
                        ++totals.records;
                        // The conditional picks a counter, not a value, so the increment lands in
                        // the struct. Any state other than waiting or ripe counts as unreadable.
                        ++(row.state == RowState::kWaiting ? totals.waiting
                           : row.state == RowState::kRipe  ? totals.ripe
                                                           : totals.unreadable);
                        if (row.fate == dova::Prune::kLame) ++totals.lame;
                        if (row.fate == dova::Prune::kExpired) ++totals.expired;
                      });
}

// Keeps the clients with most lame entries, ties in client order.
void KeepTop(std::vector<LameClient>& top) {
  auto more = [](const LameClient& a, const LameClient& b) {
    return a.count != b.count ? a.count > b.count : a.client < b.client;
  };
  // partial_sort may not be given a middle beyond the end: with 4 clients keep is 4 and all are
  // sorted; with 640 only the best 10 are put in order and the rest dropped.
  const size_t keep = std::min(top.size(), kTopClients);
  std::partial_sort(top.begin(), top.begin() + static_cast<std::ptrdiff_t>(keep), top.end(), more);
  top.resize(keep);
}

bool CountLame(const Request& request, LameTotals& totals) {
  const bool walked =
      WalkSnapshot(request, Records::kLame, totals.file, totals.bytes,
                   [&](std::string_view key, std::string_view value) {
                     ++totals.clients;
                     const std::optional<dova::LameRecord> record = dova::ReadLameRecord(value);
                     if (!record) {
                       // Such a record stays counted in clients but adds nothing to triplets and
                       // cannot enter the ranking.
                       ++totals.unreadable;
                       return;
                     }
                     totals.triplets += record->cnt;
                     // The key is copied because the ranking outlives the snapshot, which
                     // WalkSnapshot drops on return. The list grows to 640 entries, is cut to 10
                     // and grows again; a client cut there already has 10 ahead of it, and since
                     // each key comes once, its count cannot rise later.
                     totals.top.push_back(LameClient{std::string(key), record->cnt, record->mtime});
                     // Trimmed as it grows, so a lame database of any size costs little.
                     if (totals.top.size() >= 64 * kTopClients) KeepTop(totals.top);
                   });
  // The walk can end with up to 639 entries in no useful order; this last pass sorts them and
  // leaves at most 10.
  KeepTop(totals.top);
  return walked;
}

void PrintText(const GreylistTotals& grey, const LameTotals& lame) {
  std::printf("greylist database  %s\n", PrintablePath(grey.file).c_str());
  std::printf("  size             %lld bytes\n", static_cast<long long>(grey.bytes));
  std::printf("  records          %lld\n", static_cast<long long>(grey.records));
  std::printf("  waiting          %lld\n", static_cast<long long>(grey.waiting));
  std::printf("  ripe             %lld\n", static_cast<long long>(grey.ripe));
  std::printf("  unreadable       %lld\n", static_cast<long long>(grey.unreadable));
  // A record has a single fate, so lame and expired never share one and their sum is a number of
  // records.
  std::printf("  cleanup removes  %lld (lame %lld, expired %lld)\n",
              static_cast<long long>(grey.lame + grey.expired), static_cast<long long>(grey.lame),
              static_cast<long long>(grey.expired));
  std::printf("lame database      %s\n", PrintablePath(lame.file).c_str());
  std::printf("  size             %lld bytes\n", static_cast<long long>(lame.bytes));
  std::printf("  clients          %lld\n", static_cast<long long>(lame.clients));
  std::printf("  lame triplets    %lld\n", static_cast<long long>(lame.triplets));
  // Shown only when there is something to tell; the JSON form carries the field even at 0.
  if (lame.unreadable > 0)
    std::printf("  unreadable       %lld\n", static_cast<long long>(lame.unreadable));
  if (lame.top.empty()) return;
  std::printf("most lame clients\n");
  size_t width = 0;
  // Measured on the escaped form, the one printed below, since escaping can make a client longer.
  for (const LameClient& client : lame.top) width = std::max(width, Escaped(client.client).size());
  LocalTimes times;
  LocalTimes::Text last;
  for (const LameClient& client : lame.top) {
    const std::string shown = Escaped(client.client);
    // The formatted time becomes a std::string so that %s finds a terminating zero; the temporary
    // lives until printf returns.
    std::printf("  %-*s  %6lld  last %s\n", static_cast<int>(width), shown.c_str(),
                static_cast<long long>(client.count),
                std::string(times.Format(client.mtime, last)).c_str());
  }
}

// Stored bytes, escaped, as a JSON string.
std::string JsonText(const std::string& bytes) {
  std::string out;
  AppendJsonString(out, Escaped(bytes));
  return out;
}

// The quotes come with the returned string, as they do from JsonText, so the formats below use a
// bare %s for both.
std::string JsonPath(const std::string& path) {
  std::string out;
  AppendJsonString(out, PrintablePath(path));
  return out;
}

void PrintJson(const GreylistTotals& grey, const LameTotals& lame) {
  std::printf(
      "{\"greylist\":{\"file\":%s,\"bytes\":%lld,\"records\":%lld,\"waiting\":%lld,"
      "\"ripe\":%lld,\"unreadable\":%lld,\"cleanup\":{\"lame\":%lld,\"expired\":%lld}},\n",
      JsonPath(grey.file).c_str(), static_cast<long long>(grey.bytes),
      static_cast<long long>(grey.records), static_cast<long long>(grey.waiting),
      static_cast<long long>(grey.ripe), static_cast<long long>(grey.unreadable),
      static_cast<long long>(grey.lame), static_cast<long long>(grey.expired));
  // The outer object is still open here; the last printf closes the top array, the lame object and
  // the outer object together.
  std::printf(
      " \"lame\":{\"file\":%s,\"bytes\":%lld,\"clients\":%lld,\"triplets\":%lld,"
      "\"unreadable\":%lld,\"top\":[",
      JsonPath(lame.file).c_str(), static_cast<long long>(lame.bytes),
      static_cast<long long>(lame.clients), static_cast<long long>(lame.triplets),
      static_cast<long long>(lame.unreadable));
  LocalTimes times;
  LocalTimes::Text last;
  for (size_t i = 0; i < lame.top.size(); ++i) {
    const LameClient& client = lame.top[i];
    // The comma goes before every element but the first, so an empty ranking gives a valid empty
    // array.
    std::printf("%s{\"client\":%s,\"count\":%lld,\"last\":\"%s\",\"mtime\":%lld}",
                i == 0 ? "" : ",", JsonText(client.client).c_str(),
                static_cast<long long>(client.count),
                std::string(times.Format(client.mtime, last)).c_str(),
                static_cast<long long>(client.mtime));
  }
  std::printf("]}}\n");
}

}  // namespace

ExitCode ShowStats(const Request& request) {
  GreylistTotals grey;
  LameTotals lame;
  // One database after the other, never both locks at once.
  if (!CountGreylist(request, grey) || !CountLame(request, lame)) return kDatabaseError;
  if (request.format == Format::kJson) PrintJson(grey, lame);
  else PrintText(grey, lame);
  // What is still buffered is written here, so that a failure of that write, on a full disk for
  // instance, reaches the exit code.
  return std::fflush(stdout) == 0 ? kDone : kDatabaseError;
}

}  // namespace dovadb
