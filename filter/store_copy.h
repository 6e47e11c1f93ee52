#pragma once

#include <string>
#include <vector>

#include "data_files.h"

namespace dova {

// A record that is not one of dova's: its key or value is not one text
// with its terminating zero byte. Its bytes are kept whole, to be named.
struct LeftOutRecord {
  std::string raw_key;
  std::string raw_value;
};

// What a copy did: how many records it wrote, and which it left out (a
// copy of those could not be exact, so neither direction makes one).
struct CopyCounts {
  long greylist = 0;
  long lame = 0;
  std::vector<LeftOutRecord> left_out;
};

// Copies every record of the two gdbm files in the data root into the
// shared store, each key and record text unchanged;
// records of other keys in the store stay, records of the same keys are
// replaced. The files stay as they are, locked while they are read. False
// after the failure line; what was sent by then stays in the store.
bool CopyFilesToStore(const RecordStores& stores, CopyCounts* counts);

// The other way: every record of the shared store into the two gdbm files
// in the data root, created if missing, on the same terms.
bool CopyStoreToFiles(const RecordStores& stores, CopyCounts* counts);

}  // namespace dova
