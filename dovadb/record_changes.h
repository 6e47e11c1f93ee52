#pragma once

#include <functional>
#include <string>
#include <string_view>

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
  // Calls `visit` with the raw key and raw value of every record, each
  // once, after calling `restart`. A database file is read front to back,
  // as a cleanup reads it; a walk that meets damage mends the file as dova
  // does and starts again after `restart`, so that the command goes on
  // with what the mended file holds. False when the records could not be
  // walked (its line written).
  using RawVisit = std::function<void(std::string_view raw_key, std::string_view raw_value)>;
  virtual bool ForEachRawRecord(const std::function<void()>& restart, const RawVisit& visit) = 0;
  virtual bool Store(const std::string& key, const std::string& value) = 0;
  virtual bool DeleteRaw(const std::string& raw_key) = 0;
};

}  // namespace dovadb
