// Keys and record texts of any bytes, as a damaged file or another tool may
// hold them: reading never goes wrong, and what the filter writes back
// reads the same. Input: one byte giving the key's length, the raw key,
// then the raw value.
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "database.h"
#include "fuzz_check.h"
#include "greylist_decision.h"
#include "records.h"

namespace {

constexpr dova::Seconds kMaxTime = std::numeric_limits<std::uint32_t>::max();
constexpr dova::Seconds kNow = 1700000000;

bool Same(const dova::GreylistRecord& a, const dova::GreylistRecord& b) {
  return a.rtime == b.rtime && a.mtime == b.mtime && a.mcnt == b.mcnt && a.acnt == b.acnt;
}

bool Same(const dova::LameRecord& a, const dova::LameRecord& b) {
  return a.rtime == b.rtime && a.mtime == b.mtime && a.cnt == b.cnt;
}

bool TimeInRange(dova::Seconds time) { return time >= 0 && time <= kMaxTime; }

// The key address under which cleanup tallies a raw triplet key.
void CheckKey(std::string_view raw_key) {
  const std::string_view text = dova::StoredText(raw_key);
  FUZZ_CHECK(text.find('\0') == std::string_view::npos);
  const std::string_view address = dova::KeyAddressOf(text);
  FUZZ_CHECK(address.find(',') == std::string_view::npos);
  FUZZ_CHECK(text.substr(0, address.size()) == address);
  for (const char c : dova::TripletKey(address, "", "")) FUZZ_CHECK(c < 'A' || c > 'Z');
}

// A greylist record the decision updates and writes back.
void CheckGreylist(std::string_view value, std::int32_t timeo) {
  const auto record = dova::ParseGreylistRecord(value);
  const auto stored = dova::ParseGreylistRecord(dova::StoredText(value));
  FUZZ_CHECK(record.has_value() == stored.has_value());
  if (!record) return;
  FUZZ_CHECK(Same(*record, *stored));
  FUZZ_CHECK(TimeInRange(record->rtime) && TimeInRange(record->mtime));
  const auto again = dova::ParseGreylistRecord(dova::FormatGreylistRecord(*record));
  FUZZ_CHECK(again && Same(*again, *record));

  dova::GreylistRecord updated = *record;
  const dova::Verdict result = dova::Attempt(updated, timeo, kNow);
  FUZZ_CHECK(updated.rtime == record->rtime && updated.mtime == kNow);
  if (result == dova::Verdict::kPass) {
    FUZZ_CHECK(kNow - record->rtime > timeo);
    FUZZ_CHECK(updated.mcnt >= record->mcnt && updated.acnt == record->acnt);
  } else {
    FUZZ_CHECK(result == dova::Verdict::kGreylisted && kNow - record->rtime <= timeo);
    FUZZ_CHECK(updated.acnt >= record->acnt && updated.mcnt == record->mcnt);
  }
  const auto written = dova::ParseGreylistRecord(dova::FormatGreylistRecord(updated));
  FUZZ_CHECK(written && Same(*written, updated));
}

// A lame record the tally counts on and writes back.
void CheckLame(std::string_view value) {
  const auto record = dova::ParseLameRecord(value);
  if (!record) return;
  FUZZ_CHECK(TimeInRange(record->rtime) && TimeInRange(record->mtime));
  dova::LameRecord tallied = *record;
  tallied.cnt = dova::OneMore(tallied.cnt);
  FUZZ_CHECK(tallied.cnt >= record->cnt);
  const auto written = dova::ParseLameRecord(dova::FormatLameRecord(tallied));
  FUZZ_CHECK(written && Same(*written, tallied));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string_view raw_key = bytes.substr(0, data[0]);
  const std::string_view raw_value = bytes.substr(raw_key.size());
  CheckKey(raw_key);
  // The delay comes from the key's length, so both outcomes are reached.
  const auto timeo = static_cast<std::int32_t>(std::int64_t{data[0]} * 16000000 - 2000000000);
  CheckGreylist(raw_value, timeo);
  CheckLame(raw_value);
  return 0;
}
