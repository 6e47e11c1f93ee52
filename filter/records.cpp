/*
 * Turns greylist and lame records into "name=value" texts and back, and builds the lower-case keys
 * of triplets. Reading first cuts the raw value at its zero byte, then fetches each field by name,
 * so field order does not matter, and yields a record only if all its fields parse. The Read
 * functions fail silently; the Parse functions wrap them and add a line on stderr.
 */
#include "records.h"

#include <cstdio>
#include <limits>

#include "number_text.h"

namespace dova {
namespace {

constexpr std::size_t kMaxFieldText = 1024;

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string_view SkipBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  return text;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The text of field `name` in a record text "name=value,name=value...": the
// first place where the name is directly followed by '=', up to the next
// comma not escaped by a backslash. Nothing when the field is missing or
// its text is 1024 characters or longer.
std::optional<std::string> FieldText(std::string_view record, std::string_view name) {
  std::size_t at = 0;
  for (;;) {
    at = record.find(name, at);
    if (at == std::string_view::npos) return std::nullopt;
    std::size_t after = at + name.size();
    // The name counts only with '=' right behind it; otherwise the search moves on by one
    // character, so the same text inside a value is passed over.
    if (after < record.size() && record[after] == '=') {
      at = after + 1;
      break;
    }
    ++at;
  }
  std::string text;
  for (std::size_t i = at; i < record.size() && record[i] != ','; ++i) {
    // An escaped character is taken literally, even a comma: "a\,b,c=1" yields "a,b". A backslash
    // that ends the record has nothing to escape and is kept.
    if (record[i] == '\\' && i + 1 < record.size()) ++i;
    text += record[i];
    // Counts characters after unescaping: 1023 pass, the 1024th rejects the field instead of
    // cutting it short.
    if (text.size() >= kMaxFieldText) return std::nullopt;
  }
  return text;
}

// A time field: leading blanks, an optional "0x", then at least one hex
// digit; the rest is ignored. Only the low 32 bits are kept, unsigned.
std::optional<std::int64_t> ParseTimeField(std::string_view text) {
  text = SkipBlanks(text);
  // Without a hex digit after the prefix, the leading 0 is itself the number, so "0xg" reads as 0
  // rather than failing.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') &&
      HexDigit(text[2]) >= 0) {
    text.remove_prefix(2);
  }
  if (text.empty() || HexDigit(text.front()) < 0) return std::nullopt;
  std::uint32_t value = 0;
  for (; !text.empty() && HexDigit(text.front()) >= 0; text.remove_prefix(1)) {
    // Older digits shift out at the top, so a text of more than eight digits keeps its last eight.
    value = (value << 4) | static_cast<std::uint32_t>(HexDigit(text.front()));
  }
  return static_cast<std::int64_t>(value);
}

// A count field: leading blanks, an optional sign, then at least one
// decimal digit; the rest is ignored.
std::optional<std::int32_t> ParseCountField(std::string_view text) {
  text = SkipBlanks(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  std::uint32_t value = 0;  // wraps like the 32-bit field it fills
  for (; !text.empty() && text.front() >= '0' && text.front() <= '9'; text.remove_prefix(1)) {
    value = value * 10 + static_cast<std::uint32_t>(text.front() - '0');
  }
  // Unsigned arithmetic covers the lowest value as well: 2147483648 negates to itself and converts
  // to -2147483648.
  if (negative) value = 0u - value;
  return static_cast<std::int32_t>(value);
}

// A time past 32 bits loses its high part here, and reading does not restore it: 0x100000005 is
// stored as 5.
std::uint32_t Low32(Seconds time) { return static_cast<std::uint32_t>(time); }

// "rtime=…,mtime=…", the times as the low 32 bits in lower-case hex.
std::string TimesText(Seconds rtime, Seconds mtime) {
  std::string text;
  // Two times of eight hex digits take 29 characters with their names, which leaves 19 for the
  // counts the callers append.
  text.reserve(48);
  text += "rtime=";
  AppendHex(text, Low32(rtime));
  text += ",mtime=";
  AppendHex(text, Low32(mtime));
  return text;
}

void ReportBadRecord(std::string_view text) {
  // The view need not end in a zero byte, so the precision bounds what is printed.
  std::fprintf(stderr, "bad record format: rec='%.*s'\n", static_cast<int>(text.size()),
               text.data());
}

std::optional<Seconds> TimeField(std::string_view text, std::string_view name) {
  auto field = FieldText(text, name);
  // A missing or overlong field and one without a leading number look the same to the caller:
  // nothing.
  if (!field) return std::nullopt;
  return ParseTimeField(*field);
}

std::optional<std::int32_t> CountField(std::string_view text, std::string_view name) {
  auto field = FieldText(text, name);
  if (!field) return std::nullopt;
  return ParseCountField(*field);
}

}  // namespace

// With no zero byte, find gives npos and substr keeps the whole text. The result points into
// `raw`, which must outlive it.
std::string_view StoredText(std::string_view raw) { return raw.substr(0, raw.find('\0')); }

// Stays at the maximum, where adding one would overflow a signed integer.
std::int32_t OneMore(std::int32_t count) {
  return count == std::numeric_limits<std::int32_t>::max() ? count : count + 1;
}

std::string TripletKey(std::string_view key_address, std::string_view sender,
                       std::string_view recipient) {
  std::string key;
  // The extra 2 is for the commas.
  key.reserve(key_address.size() + sender.size() + recipient.size() + 2);
  key.append(key_address).append(1, ',').append(sender).append(1, ',').append(recipient);
  // Folds ASCII letters only, whatever the locale: parts "K", "Ann" and "Bob" give "k,ann,bob".
  // Other bytes stay as they are.
  for (char& c : key) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return key;
}

// Cuts at the first comma, so it undoes TripletKey only for an address part without commas, and
// returns a key without any comma whole.
std::string_view KeyAddressOf(std::string_view triplet_key) {
  return triplet_key.substr(0, triplet_key.find(','));
}

std::string FormatGreylistRecord(const GreylistRecord& record) {
  std::string text = TimesText(record.rtime, record.mtime);
  text += ",mcnt=";
  AppendDecimal(text, record.mcnt);
  text += ",acnt=";
  AppendDecimal(text, record.acnt);
  return text;
}

std::string FormatLameRecord(const LameRecord& record) {
  std::string text = TimesText(record.rtime, record.mtime);
  text += ",cnt=";
  AppendDecimal(text, record.cnt);
  return text;
}

std::optional<GreylistRecord> ReadGreylistRecord(std::string_view text) {
  text = StoredText(text);
  auto rtime = TimeField(text, "rtime");
  auto mtime = TimeField(text, "mtime");
  auto mcnt = CountField(text, "mcnt");
  auto acnt = CountField(text, "acnt");
  // One unreadable field voids the record; no default stands in for it.
  if (!rtime || !mtime || !mcnt || !acnt) return std::nullopt;
  return GreylistRecord{*rtime, *mtime, *mcnt, *acnt};
}

std::optional<LameRecord> ReadLameRecord(std::string_view text) {
  text = StoredText(text);
  auto rtime = TimeField(text, "rtime");
  auto mtime = TimeField(text, "mtime");
  auto cnt = CountField(text, "cnt");
  if (!rtime || !mtime || !cnt) return std::nullopt;
  return LameRecord{*rtime, *mtime, *cnt};
}

std::optional<GreylistRecord> ParseGreylistRecord(std::string_view text) {
  auto record = ReadGreylistRecord(text);
  // Reports the text only up to its zero byte, the same part that was parsed.
  if (!record) ReportBadRecord(StoredText(text));
  return record;
}

std::optional<LameRecord> ParseLameRecord(std::string_view text) {
  auto record = ReadLameRecord(text);
  if (!record) ReportBadRecord(StoredText(text));
  return record;
}

}  // namespace dova
