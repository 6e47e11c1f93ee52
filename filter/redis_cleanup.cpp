#include "redis_cleanup.h"

#include <cstdio>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "lame_tally.h"
#include "prune_rule.h"
#include "redis_store.h"

namespace dova {
namespace {

// Keys asked for in each step of the walk: enough to keep the round trips
// few, small enough that no step holds the server up.
constexpr int kSlice = 500;
// A slice whose records keep changing under it is tried this often; each
// lost try means a check run or another cleanup got its write in.
constexpr int kMaxAttempts = 100;

// A record the walk found to go, with the stored value it was judged on.
struct Candidate {
  std::string key;   // stored key, zero byte included
  std::string seen;  // stored value, zero byte included
  bool lame;
};

void ReportUndeleted(const std::vector<const Candidate*>& candidates) {
  for (const Candidate* c : candidates)
    std::fprintf(stderr, "unable to delete record: key='%s'\n",
                 std::string(StoredText(c->key)).c_str());
}

// The lame records' fields the candidates tally into, each once.
std::vector<std::string> LameFields(const std::vector<Candidate>& candidates) {
  std::vector<std::string> fields;
  for (const Candidate& c : candidates) {
    if (!c.lame) continue;
    std::string_view address = KeyAddressOf(StoredText(c.key));
    if (address.empty()) continue;
    std::string field = WithZero(address);
    bool known = false;
    for (const std::string& f : fields) known = known || f == field;
    if (!known) fields.push_back(std::move(field));
  }
  return fields;
}

// Watches the candidates (and the lame records when they are tallied
// into) and reads them. False when the store stopped answering.
bool ReadSlice(RedisStore& store, const std::vector<Candidate>& candidates,
               const std::vector<std::string>& fields, std::vector<RedisReply>* replies) {
  RedisCommand watch{"WATCH"}, get{"MGET"}, tallies{"HMGET", std::string(kLameHash)};
  for (const Candidate& c : candidates) {
    watch.push_back(c.key);
    get.push_back(c.key);
  }
  std::vector<RedisCommand> commands{watch, get};
  if (!fields.empty()) {
    commands[0].push_back(std::string(kLameHash));
    tallies.insert(tallies.end(), fields.begin(), fields.end());
    commands.push_back(tallies);
  }
  return store.Exchange(commands, replies);
}

// The candidates whose records are still as the walk saw them: only those
// go. One that changed meanwhile is in use again, or already gone.
std::vector<const Candidate*> Unchanged(const std::vector<Candidate>& candidates,
                                        const RedisReply& current) {
  std::vector<const Candidate*> unchanged;
  for (size_t i = 0; i < candidates.size() && i < current.elements.size(); ++i) {
    const RedisReply& value = current.elements[i];
    if (value.IsString() && value.text == candidates[i].seen) unchanged.push_back(&candidates[i]);
  }
  return unchanged;
}

// The lame records after tallying the lame ones among `going`, from the
// texts read for `fields`; as HSET arguments.
std::vector<std::string> Tallied(const std::vector<const Candidate*>& going,
                                 const std::vector<std::string>& fields, const RedisReply* read) {
  std::map<std::string, std::optional<std::string>> texts;
  for (size_t i = 0; i < fields.size(); ++i) {
    const RedisReply* value = read && i < read->elements.size() ? &read->elements[i] : nullptr;
    if (value && value->IsString()) texts[fields[i]] = std::string(StoredText(value->text));
  }
  const Seconds now = std::time(nullptr);
  std::map<std::string, std::string> updated;
  for (const Candidate* c : going) {
    std::string_view address = KeyAddressOf(StoredText(c->key));
    if (!c->lame || address.empty()) continue;
    std::string field = WithZero(address);
    std::string text = FormatLameRecord(NextLameRecord(texts[field], now, now));
    texts[field] = text;
    updated[field] = WithZero(text);
  }
  std::vector<std::string> arguments;
  for (auto& [field, value] : updated) {
    arguments.push_back(field);
    arguments.push_back(value);
  }
  return arguments;
}

enum class Committed { kYes, kRaced, kNo, kStoreLost };

// Deletes `going` and stores the tallies as one transaction, which the
// server drops if anything watched changed since it was read.
Committed Commit(RedisStore& store, const std::vector<const Candidate*>& going,
                 const std::vector<std::string>& tallies) {
  RedisCommand del{"DEL"};
  for (const Candidate* c : going) del.push_back(c->key);
  std::vector<RedisCommand> commands{{"MULTI"}, del};
  if (!tallies.empty()) {
    RedisCommand hset{"HSET", std::string(kLameHash)};
    hset.insert(hset.end(), tallies.begin(), tallies.end());
    commands.push_back(hset);
  }
  commands.push_back({"EXEC"});
  std::vector<RedisReply> replies;
  if (!store.Exchange(commands, &replies)) return Committed::kStoreLost;
  const RedisReply& exec = replies.back();
  if (exec.IsNil()) return Committed::kRaced;
  if (!exec.IsArray()) return Committed::kNo;
  for (const RedisReply& done : exec.elements)
    if (done.IsError()) return Committed::kNo;
  return Committed::kYes;
}

// Removes the candidates that are still as seen and tallies the lame ones
// among them, all in one step: a record removed by one cleanup is gone for
// every other, so no two cleanups tally it. False when the store stopped
// answering.
bool PruneSlice(RedisStore& store, const std::vector<Candidate>& candidates) {
  if (candidates.empty()) return true;
  const std::vector<std::string> fields = LameFields(candidates);
  for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
    std::vector<RedisReply> replies;
    if (!ReadSlice(store, candidates, fields, &replies)) return false;
    std::vector<const Candidate*> going = Unchanged(candidates, replies[1]);
    if (going.empty()) {
      store.Exchange({{"UNWATCH"}}, &replies);
      return true;
    }
    const RedisReply* tallies_read = fields.empty() ? nullptr : &replies[2];
    switch (Commit(store, going, Tallied(going, fields, tallies_read))) {
      case Committed::kYes: return true;
      case Committed::kRaced: continue;
      case Committed::kNo: ReportUndeleted(going); return true;
      case Committed::kStoreLost: return false;
    }
  }
  std::vector<const Candidate*> all;
  for (const Candidate& c : candidates) all.push_back(&c);
  ReportUndeleted(all);
  return true;
}

// Judges the records of one slice of keys; false when the store stopped
// answering.
bool JudgeSlice(RedisStore& store, const std::vector<RedisReply>& keys, const PruneTimes& times,
                Seconds now, std::vector<Candidate>* candidates) {
  RedisCommand get{"MGET"};
  for (const RedisReply& key : keys) get.push_back(key.text);
  std::vector<RedisReply> replies;
  if (!store.Exchange({get}, &replies)) return false;
  const RedisReply& values = replies[0];
  for (size_t i = 0; i < keys.size() && i < values.elements.size(); ++i) {
    const RedisReply& value = values.elements[i];
    if (!value.IsString()) continue;  // gone since the walk listed it
    switch (PruneRuleFor(StoredText(value.text), times, now)) {
      case Prune::kLame: candidates->push_back({keys[i].text, value.text, true}); break;
      case Prune::kExpired: candidates->push_back({keys[i].text, value.text, false}); break;
      case Prune::kKeep: break;
    }
  }
  return true;
}

}  // namespace

bool RedisCleanupAt(const SharedStore& shared, const PruneTimes& times, Seconds now) {
  std::unique_ptr<RedisStore> store = RedisStore::Open(shared);
  if (!store) return false;
  // The walk lists the greylist records a slice at a time; the lame
  // records are a hash and are never listed. Check runs go on meanwhile.
  std::string cursor = "0";
  do {
    std::vector<RedisReply> replies;
    if (!store->Exchange({{"SCAN", cursor, "COUNT", std::to_string(kSlice), "TYPE", "string"}},
                         &replies))
      return false;
    const RedisReply& step = replies[0];
    if (!step.IsArray() || step.elements.size() != 2 || !step.elements[1].IsArray()) {
      ReportStoreFailure(store->name(), step.IsError() ? step.text : "unexpected reply to SCAN");
      return false;
    }
    cursor = step.elements[0].text;
    std::vector<Candidate> candidates;
    const std::vector<RedisReply>& keys = step.elements[1].elements;
    if (!keys.empty() && !JudgeSlice(*store, keys, times, now, &candidates)) return false;
    if (!PruneSlice(*store, candidates)) return false;
  } while (cursor != "0");
  return true;
}

}  // namespace dova
