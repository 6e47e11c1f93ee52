#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "database.h"
#include "db_lock.h"
#include "record_changes.h"
#include "record_view.h"
#include "request.h"

namespace dovadb {

// Which of dova's two databases a command works on.
enum class Records { kGreylist, kLame };

// What a reading command walks at its own pace while check runs go on.
// From the files: a private copy of the database file, taken under the
// file's lock in one short step; writers never change it, and it is gone
// when closed. From the shared store: every record read a slice at a time.
struct Snapshot {
  std::unique_ptr<RecordView> store;  // null when the file does not exist yet
  std::string name;                   // the file's path or the store's name, for messages
  std::int64_t bytes = 0;  // size of the file when it was copied; of the records read from a store
};

// Nothing on failure, its line written.
std::optional<Snapshot> TakeSnapshot(const Request& request, Records which);

// The live greylist opened for reading, for a command that reads only a
// few records: the file while its lock is held, or the shared store.
struct LiveStore {
  std::optional<dova::DbLock> lock;   // of the file; released after the store is closed
  std::unique_ptr<RecordView> store;  // null when the file does not exist yet
};

// Nothing on failure, its line written.
std::optional<LiveStore> OpenLive(const Request& request);

// The database opened for a writing command: the file under the lock a
// check run takes, mended as dova mends it, or the shared store. Nothing
// on failure, its line written.
std::unique_ptr<RecordChanges> OpenForChanges(const Request& request, Records which,
                                              dova::Database::Use use);

}  // namespace dovadb
