#pragma once

#include <ctime>
#include <string>

#include "data_files.h"
#include "records.h"
#include "settings.h"

namespace dovadb {

inline std::string GreylistPath(const dova::Settings& settings) {
  return dova::DataFilesOf(settings).greylist;
}

inline std::string LamePath(const dova::Settings& settings) {
  return dova::DataFilesOf(settings).lame;
}

// The moment a command judges records by, read once as dova reads it.
inline dova::Seconds Now() { return static_cast<dova::Seconds>(std::time(nullptr)); }

}  // namespace dovadb
