#pragma once

#include <array>
#include <ctime>
#include <string_view>
#include <unordered_map>

#include "records.h"

namespace dovadb {

// The moment a command judges records by, read once as dova reads it.
inline dova::Seconds Now() { return static_cast<dova::Seconds>(std::time(nullptr)); }

// Formats times as "YYYY-MM-DD HH:MM:SS" in the local time zone, as fast
// as a listing of a million records needs: the zone's offset is looked up
// once per hour of time and the rest is arithmetic.
class LocalTimes {
 public:
  using Text = std::array<char, 20>;
  // The text lives in `out`.
  std::string_view Format(dova::Seconds time, Text& out);

 private:
  static constexpr dova::Seconds kVaries = INT64_MIN;
  // Local minus universal time at `time`, from the C library.
  static dova::Seconds OffsetAt(dova::Seconds time);
  dova::Seconds HourOffset(dova::Seconds time);

  std::unordered_map<dova::Seconds, dova::Seconds> hour_offsets_;
};

}  // namespace dovadb
