#pragma once

#include <functional>
#include <string>

#include "database.h"

namespace dovadb {

// Records a writing command (pass, delete) reads and changes: a database
// file held under its lock, as dova holds it, or the shared store. Keys
// handed in are texts (the zero byte is added) or raw bytes as a walk
// returned them.
class RecordChanges {
 public:
  using Fetched = dova::Database::Fetched;

  virtual ~RecordChanges() = default;

  virtual Fetched Fetch(const std::string& key, std::string* value) = 0;
  virtual Fetched FetchRaw(const std::string& raw_key, std::string* value) = 0;
  // Calls `visit` with every key's raw bytes, each once; false when the
  // walk stopped on an error (its line written).
  virtual bool ForEachKey(const std::function<void(const std::string& raw_key)>& visit) = 0;
  virtual bool Store(const std::string& key, const std::string& value) = 0;
  virtual bool DeleteRaw(const std::string& raw_key) = 0;
};

}  // namespace dovadb
