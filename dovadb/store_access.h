#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "db_lock.h"
#include "read_only_store.h"

namespace dovadb {

// A private copy of a database file, taken under the file's lock in one
// short step, which a reading command then walks at its own pace while
// check runs go on. Writers never change it; it is gone when closed.
struct Snapshot {
  std::unique_ptr<ReadOnlyStore> store;  // null when the file does not exist yet
  std::int64_t bytes = 0;                // size of the file when it was copied
};

// Nothing on failure, its line written.
std::optional<Snapshot> TakeSnapshot(const std::string& path);

// The live database file opened for reading while its lock is held, for a
// command that reads only a few records.
struct LiveStore {
  dova::DbLock lock;                     // released after the store is closed
  std::unique_ptr<ReadOnlyStore> store;  // null when the file does not exist yet
};

// Nothing on failure, its line written.
std::optional<LiveStore> OpenLive(const std::string& path);

}  // namespace dovadb
