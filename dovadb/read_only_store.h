#pragma once

#include <gdbm.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "database.h"
#include "record_view.h"

namespace dovadb {

// A database file opened by gdbm for reading only: a private snapshot, or
// the live file while its lock is held. It changes nothing and mends
// nothing; a damaged file is reported, and the next dova cleanup run,
// which reads every record, mends it.
class ReadOnlyStore : public RecordView {
 public:
  // Takes `fd` over, also on failure. `path` names the database in
  // messages. Nothing, with a line on standard error, when gdbm cannot
  // read the file or finds it damaged.
  static std::unique_ptr<ReadOnlyStore> Open(int fd, const std::string& path, bool whole_file);

  ReadOnlyStore(const ReadOnlyStore&) = delete;
  ReadOnlyStore& operator=(const ReadOnlyStore&) = delete;
  ~ReadOnlyStore() override;

  // The stored value of `key` (text, zero byte added) up to its zero byte.
  Fetched Fetch(const std::string& key, std::string* value) override;
  // Calls `visit` with each key and value as texts, up to their zero byte.
  // False, with a line on standard error, when the walk stopped on an error.
  bool ForEachRecord(const Visit& visit) override;

 private:
  ReadOnlyStore(GDBM_FILE dbf, std::string path) : dbf_(dbf), path_(std::move(path)) {}
  void ReportError(const char* what) const;

  GDBM_FILE dbf_;
  std::string path_;
};

}  // namespace dovadb
