#include "records.h"

#include <cstdio>
#include <limits>

#include "record_fields.h"

namespace dova {
namespace {

std::uint32_t Low32(Seconds time) { return static_cast<std::uint32_t>(time); }

void ReportBadRecord(std::string_view text) {
  std::fprintf(stderr, "bad record format: rec='%.*s'\n", static_cast<int>(text.size()),
               text.data());
}

std::optional<Seconds> TimeField(std::string_view text, std::string_view name) {
  auto field = FieldText(text, name);
  if (!field) return std::nullopt;
  return ParseTimeField(*field);
}

std::optional<std::int32_t> CountField(std::string_view text, std::string_view name) {
  auto field = FieldText(text, name);
  if (!field) return std::nullopt;
  return ParseCountField(*field);
}

// A stored text ends at its zero byte; anything after it is not the record.
std::string_view UpToZero(std::string_view text) {
  return text.substr(0, text.find('\0'));
}

}  // namespace

std::int32_t OneMore(std::int32_t count) {
  return count == std::numeric_limits<std::int32_t>::max() ? count : count + 1;
}

std::string TripletKey(std::string_view key_address, std::string_view sender,
                       std::string_view recipient) {
  std::string key;
  key.reserve(key_address.size() + sender.size() + recipient.size() + 2);
  key.append(key_address).append(1, ',').append(sender).append(1, ',').append(recipient);
  for (char& c : key) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return key;
}

std::string_view KeyAddressOf(std::string_view triplet_key) {
  return triplet_key.substr(0, triplet_key.find(','));
}

std::string FormatGreylistRecord(const GreylistRecord& record) {
  char text[96];
  std::snprintf(text, sizeof text, "rtime=%x,mtime=%x,mcnt=%d,acnt=%d", Low32(record.rtime),
                Low32(record.mtime), record.mcnt, record.acnt);
  return text;
}

std::string FormatLameRecord(const LameRecord& record) {
  char text[80];
  std::snprintf(text, sizeof text, "rtime=%x,mtime=%x,cnt=%d", Low32(record.rtime),
                Low32(record.mtime), record.cnt);
  return text;
}

std::optional<GreylistRecord> ReadGreylistRecord(std::string_view text) {
  text = UpToZero(text);
  auto rtime = TimeField(text, "rtime");
  auto mtime = TimeField(text, "mtime");
  auto mcnt = CountField(text, "mcnt");
  auto acnt = CountField(text, "acnt");
  if (!rtime || !mtime || !mcnt || !acnt) return std::nullopt;
  return GreylistRecord{*rtime, *mtime, *mcnt, *acnt};
}

std::optional<LameRecord> ReadLameRecord(std::string_view text) {
  text = UpToZero(text);
  auto rtime = TimeField(text, "rtime");
  auto mtime = TimeField(text, "mtime");
  auto cnt = CountField(text, "cnt");
  if (!rtime || !mtime || !cnt) return std::nullopt;
  return LameRecord{*rtime, *mtime, *cnt};
}

std::optional<GreylistRecord> ParseGreylistRecord(std::string_view text) {
  auto record = ReadGreylistRecord(text);
  if (!record) ReportBadRecord(UpToZero(text));
  return record;
}

std::optional<LameRecord> ParseLameRecord(std::string_view text) {
  auto record = ReadLameRecord(text);
  if (!record) ReportBadRecord(UpToZero(text));
  return record;
}

}  // namespace dova
