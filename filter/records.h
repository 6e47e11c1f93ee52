#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dova {

// Times are seconds since 1970-01-01 00:00 UTC; differences are signed.
using Seconds = std::int64_t;

// One triplet's history in "dova.dbm".
struct GreylistRecord {
  Seconds rtime = 0;      // first seen; never changes
  Seconds mtime = 0;      // last seen
  std::int32_t mcnt = 0;  // times passed
  std::int32_t acnt = 0;  // times greylisted, the first attempt included
};

// One key address's tally of lame triplets in "dova-lame.dbm".
struct LameRecord {
  Seconds rtime = 0;     // first lame triplet tallied
  Seconds mtime = 0;     // last lame triplet tallied
  std::int32_t cnt = 0;  // lame triplets tallied
};

// Text of a raw stored key or value: its bytes up to the first zero byte;
// anything after it is not the text.
std::string_view StoredText(std::string_view raw);

// A count with one added. A count at the largest 32-bit value stays there:
// one more would turn it negative, and a triplet that passed would then
// read as one that never did.
std::int32_t OneMore(std::int32_t count);

// "addr,sender,recipient" with ASCII capitals made small. Stored with its
// terminating zero byte, like every key and record text.
std::string TripletKey(std::string_view key_address, std::string_view sender,
                       std::string_view recipient);

// The key address of a triplet key: its text before the first comma.
std::string_view KeyAddressOf(std::string_view triplet_key);

// Record texts as stored (without the zero byte, which the store adds).
std::string FormatGreylistRecord(const GreylistRecord& record);
std::string FormatLameRecord(const LameRecord& record);

// Parse a stored record text; fields may stand in any order and unknown
// fields are ignored. On a missing or unreadable field, writes
// "bad record format" with the text to standard error and returns nothing.
std::optional<GreylistRecord> ParseGreylistRecord(std::string_view text);
std::optional<LameRecord> ParseLameRecord(std::string_view text);

// The same without the message, for callers that report a bad record in
// their own words.
std::optional<GreylistRecord> ReadGreylistRecord(std::string_view text);
std::optional<LameRecord> ReadLameRecord(std::string_view text);

}  // namespace dova
