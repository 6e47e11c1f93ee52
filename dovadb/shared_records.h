#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "data_files.h"
#include "record_changes.h"
#include "record_view.h"
#include "redis_store.h"

namespace dovadb {

// The records of the shared store as dovadb's commands see them: the
// greylist records (plain strings) or the lame records (the fields of one
// hash), stored as in the files. A walk asks for a slice of keys at a time
// (SCAN, HSCAN), so check runs on every mail server go on while it lasts;
// a key the server hands out twice in one walk is visited once.
class SharedRecords : public RecordView, public RecordChanges {
 public:
  enum class Kind { kGreylist, kLame };
  using Fetched = dova::Database::Fetched;

  // Nothing after the failure line when the store cannot be used.
  static std::unique_ptr<SharedRecords> Open(const dova::SharedStore& shared, Kind kind);

  Fetched Fetch(const std::string& key, std::string* value) override;
  Fetched FetchRaw(const std::string& raw_key, std::string* value) override;
  // Each walk after the first goes over what the first one read, so that
  // a listing measured in one walk and written in the next stays whole.
  bool ForEachRecord(const RecordView::Visit& visit) override;
  bool ForEachRawRecord(const std::function<void()>& restart, const RawVisit& visit) override;
  bool Store(const std::string& key, const std::string& value) override;
  bool DeleteRaw(const std::string& raw_key) override;

  // Reads every record in one walk; false when the store failed (its
  // line written). The bytes of the keys and values read, as stored.
  bool Load();
  std::int64_t bytes() const { return bytes_; }
  const std::string& name() const { return store_->name(); }

 private:
  SharedRecords(std::unique_ptr<dova::RedisStore> store, Kind kind)
      : store_(std::move(store)), kind_(kind) {}
  bool WalkSlice(std::string* cursor);
  bool TakeValues(const std::vector<dova::RedisReply>& keys);
  std::optional<dova::RedisReply> Ask(const dova::RedisCommand& command, const char* what,
                                      const std::string& raw_key);

  std::unique_ptr<dova::RedisStore> store_;
  Kind kind_;
  bool loaded_ = false;
  std::vector<std::pair<std::string, std::string>> records_;  // raw key and value, by key
  std::int64_t bytes_ = 0;
};

}  // namespace dovadb
