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

}  // namespace dova
