#include "shared_records.h"

#include <algorithm>
#include <cstdio>

#include "escape.h"
#include "records.h"

namespace dovadb {
namespace {

using dova::RedisCommand;
using dova::RedisReply;

// Keys asked for in each step of a walk: few round trips, and no step
// that holds the server up for the check runs.
constexpr int kSlice = 500;

const std::string& LameHash() {
  static const std::string hash(dova::kLameHash);
  return hash;
}

}  // namespace

std::unique_ptr<SharedRecords> SharedRecords::Open(const dova::SharedStore& shared, Kind kind) {
  std::unique_ptr<dova::RedisStore> store = dova::RedisStore::Open(shared);
  if (!store) return nullptr;
  return std::unique_ptr<SharedRecords>(new SharedRecords(std::move(store), kind));
}

// One command's reply; nothing after a line when the store failed or
// answered with an error.
std::optional<RedisReply> SharedRecords::Ask(const RedisCommand& command, const char* what,
                                             const std::string& raw_key) {
  std::vector<RedisReply> replies;
  if (!store_->Exchange({command}, &replies)) return std::nullopt;
  if (!replies[0].IsError()) return std::move(replies[0]);
  if (store_->Unavailable(replies[0])) return std::nullopt;
  const std::string key =
      raw_key.empty() ? "" : " key='" + Escaped(dova::StoredText(raw_key)) + "'";
  std::fprintf(stderr, "unable to %s DB file: store='%s'%s error='%s'\n", what, name().c_str(),
               key.c_str(), replies[0].text.c_str());
  return std::nullopt;
}

SharedRecords::Fetched SharedRecords::FetchRaw(const std::string& raw_key, std::string* value) {
  const RedisCommand get = kind_ == Kind::kLame ? RedisCommand{"HGET", LameHash(), raw_key}
                                                : RedisCommand{"GET", raw_key};
  std::optional<RedisReply> reply = Ask(get, "read", raw_key);
  if (!reply) return Fetched::kError;
  if (!reply->IsString()) return Fetched::kAbsent;
  *value = std::string(dova::StoredText(reply->text));
  return Fetched::kFound;
}

SharedRecords::Fetched SharedRecords::Fetch(const std::string& key, std::string* value) {
  return FetchRaw(dova::WithZero(key), value);
}

bool SharedRecords::Store(const std::string& key, const std::string& value) {
  const std::string raw_key = dova::WithZero(key);
  const RedisCommand set = kind_ == Kind::kLame
                               ? RedisCommand{"HSET", LameHash(), raw_key, dova::WithZero(value)}
                               : RedisCommand{"SET", raw_key, dova::WithZero(value)};
  return Ask(set, "store to", raw_key).has_value();
}

// A record already gone (a cleanup took it meanwhile) is as deleted.
bool SharedRecords::DeleteRaw(const std::string& raw_key) {
  const RedisCommand del = kind_ == Kind::kLame ? RedisCommand{"HDEL", LameHash(), raw_key}
                                                : RedisCommand{"DEL", raw_key};
  return Ask(del, "delete from", raw_key).has_value();
}

// The values of the greylist keys one SCAN step named; a key gone since
// is left out.
bool SharedRecords::TakeValues(const std::vector<RedisReply>& keys) {
  RedisCommand get{"MGET"};
  for (const RedisReply& key : keys) get.push_back(key.text);
  std::optional<RedisReply> values = Ask(get, "read", "");
  if (!values) return false;
  for (size_t i = 0; i < keys.size() && i < values->elements.size(); ++i)
    if (values->elements[i].IsString())
      records_.emplace_back(keys[i].text, std::move(values->elements[i].text));
  return true;
}

// One step of the walk from `*cursor`; the cursor is "0" again at the end.
bool SharedRecords::WalkSlice(std::string* cursor) {
  const RedisCommand scan =
      kind_ == Kind::kLame
          ? RedisCommand{"HSCAN", LameHash(), *cursor, "COUNT", std::to_string(kSlice)}
          : RedisCommand{"SCAN", *cursor, "COUNT", std::to_string(kSlice), "TYPE", "string"};
  std::optional<RedisReply> step = Ask(scan, "walk", "");
  if (!step) return false;
  if (!step->IsArray() || step->elements.size() != 2 || !step->elements[1].IsArray()) {
    dova::ReportStoreFailure(name(), "unexpected reply to " + scan[0]);
    return false;
  }
  *cursor = step->elements[0].text;
  std::vector<RedisReply>& found = step->elements[1].elements;
  if (kind_ == Kind::kGreylist) return found.empty() || TakeValues(found);
  for (size_t i = 0; i + 1 < found.size(); i += 2)
    records_.emplace_back(std::move(found[i].text), std::move(found[i + 1].text));
  return true;
}

bool SharedRecords::Load() {
  if (loaded_) return true;
  std::string cursor = "0";
  do {
    if (!WalkSlice(&cursor)) return false;
  } while (cursor != "0");
  // A walk may hand out a key twice (the server grew its table meanwhile).
  std::sort(records_.begin(), records_.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  records_.erase(std::unique(records_.begin(), records_.end(),
                             [](const auto& a, const auto& b) { return a.first == b.first; }),
                 records_.end());
  for (const auto& [key, value] : records_)
    bytes_ += static_cast<std::int64_t>(key.size() + value.size());
  loaded_ = true;
  return true;
}

bool SharedRecords::ForEachRecord(const RecordView::Visit& visit) {
  if (!Load()) return false;
  for (const auto& [key, value] : records_) visit(dova::StoredText(key), dova::StoredText(value));
  return true;
}

bool SharedRecords::ForEachRawRecord(const std::function<void()>& restart, const RawVisit& visit) {
  if (!Load()) return false;
  restart();
  for (const auto& [key, value] : records_) visit(key, value);
  return true;
}

}  // namespace dovadb
