#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "netlist.h"

namespace dova {

// The path separator of the platform the filter runs on.
#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// One run's settings: defaults, then "dova.conf", then the command line.
struct Settings {
  std::int32_t generr = 1;
  std::int32_t rejerr = 2;
  std::int32_t timeo = 1200;
  std::int32_t exptimeo = 3110400;
  std::int32_t lametimeo = 28800;
  std::string root = ".";
  std::string rejmsg = "451 4.7.1 Please try again later";
  std::deque<ExemptNet> xnet;    // most recent first
  std::deque<GroupingNet> mnet;  // most recent first
};

// Path of `name` inside the data root, formed in full (never cut).
inline std::string DataPath(const Settings& settings, std::string_view name) {
  std::string path = settings.root;
  path += kPathSeparator;
  path += name;
  return path;
}

}  // namespace dova
