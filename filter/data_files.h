#pragma once

#include <string>

#include "settings.h"

namespace dova {

// The two database files in the data root; their names are written here
// and nowhere else.
struct DataFiles {
  std::string greylist;  // every triplet's history
  std::string lame;      // each key address's tally of lame triplets
};

inline DataFiles DataFilesOf(const Settings& settings) {
  return DataFiles{DataPath(settings, "dova.dbm"), DataPath(settings, "dova-lame.dbm")};
}

// The shared store that holds the records instead of the files.
struct SharedStore {
  std::string address;   // "redis://HOST:PORT/DB"; empty: no shared store
  std::string password;  // never written anywhere
  // A check run that cannot reach the store lets the message through
  // ungreylisted instead of failing (storefail = pass).
  bool pass_when_unreachable = false;
};

// Where one run keeps its records, worked out once from its settings: the
// shared store when the settings name one, else the files.
struct RecordStores {
  DataFiles files;
  SharedStore shared;
  bool UsesSharedStore() const { return !shared.address.empty(); }
};

inline RecordStores RecordStoresOf(const Settings& settings) {
  return RecordStores{DataFilesOf(settings), SharedStore{settings.store, settings.storepass,
                                                         settings.storefail == StoreFail::kPass}};
}

}  // namespace dova
