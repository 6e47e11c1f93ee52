/*
 * Turns seconds since 1970 into local date and time text while asking the C library for the zone
 * as rarely as it can. Format takes the offset from HourOffset, which keeps an entry for each hour
 * it has seen in hour_offsets_ and calls OffsetAt to fill it. Hours in which the offset changes
 * are marked kVaries, and their times are looked up one by one. The two calendar functions are
 * inverses: one measures the offset, the other writes the date.
 */
#include "local_time.h"

#include <ctime>

namespace dovadb {
namespace {

using dova::Seconds;

constexpr Seconds kDay = 86400;
constexpr Seconds kHour = 3600;

// Rounds down for a positive b, where plain division rounds toward zero: -1 / 86400 gives day -1,
// not day 0.
Seconds FloorDiv(Seconds a, Seconds b) { return a / b - (a % b < 0 ? 1 : 0); }

// Days since 1970-01-01 of a date in the proleptic Gregorian calendar.
Seconds DaysFromCivil(Seconds y, unsigned m, unsigned d) {
  // Years are counted from March, so the leap day comes last: 1970-01-01 is day 306 of year 1969,
  // and the sum below is 719468 - 719468 = 0.
  y -= m <= 2;
  const Seconds era = FloorDiv(y, 400);
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<Seconds>(doe) - 719468;
}

struct Civil {
  Seconds year;
  unsigned month, day;
};

Civil CivilFromDays(Seconds z) {
  z += 719468;
  const Seconds era = FloorDiv(z, 146097);
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned day = doy - (153 * mp + 2) / 5 + 1;
  const unsigned month = mp < 10 ? mp + 3 : mp - 9;
  return Civil{static_cast<Seconds>(yoe) + era * 400 + (month <= 2), month, day};
}

bool ToLocal(Seconds time, std::tm& out) {
  const std::time_t t = static_cast<std::time_t>(time);
#ifdef _WIN32
  return localtime_s(&out, &t) == 0;
#else
  return localtime_r(&t, &out) != nullptr;
#endif
}

}  // namespace

Seconds LocalTimes::OffsetAt(Seconds time) {
  std::tm local{};
  if (!ToLocal(time, local)) return 0;  // shown as universal time
  const Seconds days = DaysFromCivil(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1),
                                     static_cast<unsigned>(local.tm_mday));
  const Seconds seconds = days * kDay + local.tm_hour * kHour + local.tm_min * 60 + local.tm_sec;
  return seconds - time;
}

// Zones change their offset at most once in any hour; an hour whose two
// ends agree keeps one offset throughout.
Seconds LocalTimes::HourOffset(Seconds time) {
  const Seconds hour = FloorDiv(time, kHour);
  // The 0 is a placeholder, replaced below before it is returned.
  auto [it, added] = hour_offsets_.try_emplace(hour, 0);
  if (added) {
    const Seconds start = OffsetAt(hour * kHour);
    it->second = start == OffsetAt(hour * kHour + kHour - 1) ? start : kVaries;
  }
  return it->second;
}

std::string_view LocalTimes::Format(Seconds time, Text& text) {
  Seconds offset = HourOffset(time);
  if (offset == kVaries) offset = OffsetAt(time);
  const Seconds local = time + offset;
  // Time 0 at offset -3600 gives day -1 and 82800 seconds of it, written 1969-12-31 23:00:00.
  const Seconds days = FloorDiv(local, kDay);
  const Seconds of_day = local - days * kDay;
  const Civil date = CivilFromDays(days);
  // Stored times are unsigned 32-bit seconds, so the year has four digits.
  char* out = text.data();
  // Fills the digits from the right, with leading zeros; the whole text takes 19 of the 20
  // characters and gets no closing zero byte.
  auto put = [&out](Seconds value, int digits) {
    for (int i = digits - 1; i >= 0; --i, value /= 10) out[i] = static_cast<char>('0' + value % 10);
    out += digits;
  };
  auto sep = [&out](char c) { *out++ = c; };
  put(date.year, 4), sep('-'), put(date.month, 2), sep('-'), put(date.day, 2), sep(' ');
  put(of_day / kHour, 2), sep(':'), put(of_day / 60 % 60, 2), sep(':'), put(of_day % 60, 2);
  return std::string_view(text.data(), static_cast<size_t>(out - text.data()));
}

}  // namespace dovadb
