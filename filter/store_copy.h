#pragma once

#include "data_files.h"

namespace dova {

// How many records a copy wrote.
struct CopyCounts {
  long greylist = 0;
  long lame = 0;
};

// Copies every record of the two gdbm files in the data root into the
// shared store, each key and record text unchanged;
// records of other keys in the store stay, records of the same keys are
// replaced. The files stay as they are, locked while they are read. False
// after the failure line.
bool CopyFilesToStore(const RecordStores& stores, CopyCounts* counts);

// The other way: every record of the shared store into the two gdbm files
// in the data root, created if missing, on the same terms.
bool CopyStoreToFiles(const RecordStores& stores, CopyCounts* counts);

}  // namespace dova
