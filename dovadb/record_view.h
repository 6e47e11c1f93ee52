#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "database.h"

namespace dovadb {

// Records a reading command looks at: a database file (a private copy, or
// the live file under its lock) or the shared store. Keys and values are
// texts, without their terminating zero byte.
class RecordView {
 public:
  using Fetched = dova::Database::Fetched;
  using Visit = std::function<void(std::string_view key, std::string_view value)>;

  virtual ~RecordView() = default;

  // The stored value of `key` up to its zero byte.
  virtual Fetched Fetch(const std::string& key, std::string* value) = 0;
  // Calls `visit` with each key and value once. False, with a line on
  // standard error, when the walk stopped on an error.
  virtual bool ForEachRecord(const Visit& visit) = 0;
};

}  // namespace dovadb
