#include "record_in_place.h"

#include <cstring>
#include <optional>
#include <vector>

#include "db_file.h"
#include "gdbm_layout.h"

namespace dova {
namespace {

namespace layout = gdbm_layout;

template <typename T>
T Field(const char* bytes, std::size_t at) {
  T value;
  std::memcpy(&value, bytes + at, sizeof value);
  return value;
}

// The header of a plain gdbm file, if gdbm would open the file without
// finding fault: the checks it makes on its header and free-space table.
// Files with gdbm's sync counter are changed by gdbm on every close,
// which an in-place write would leave out.
std::optional<layout::Header> SoundHeader(int fd, std::int64_t file_size) {
  char head[layout::kHeaderFields + layout::kAvailHead];
  if (ReadAt(fd, 0, head, sizeof head) != ReadResult::kRead) return std::nullopt;
  std::optional<layout::Header> header = layout::ParseHeader({head, sizeof head}, file_size);
  if (!header || header->numsync) return std::nullopt;
  // A file longer than its header says is one gdbm mends first.
  if (header->next_block != file_size || header->dir + header->dir_size >= file_size)
    return std::nullopt;
  const auto size = Field<std::int32_t>(head, layout::kHeaderFields);
  const auto count = Field<std::int32_t>(head, layout::kHeaderFields + 4);
  if (size != layout::HeaderAvailEntries(header->block_size) || count < 0 || count > size)
    return std::nullopt;
  if (count == 0) return header;
  std::string table(static_cast<std::size_t>(count) * layout::kAvailEntry, '\0');
  if (ReadAt(fd, sizeof head, table.data(), table.size()) != ReadResult::kRead ||
      !layout::AvailTableValid(table, count, *header))
    return std::nullopt;
  return header;
}

// File offset of the bucket that holds keys of `hash`, if it lies where a
// bucket can.
std::optional<std::int64_t> BucketOf(int fd, const layout::Header& header, std::int32_t hash,
                                     std::int64_t file_size) {
  const std::size_t entry = layout::DirIndex(hash, header.dir_bits);
  if (entry >= header.DirEntries()) return std::nullopt;
  std::int64_t bucket = 0;
  if (ReadAt(fd, header.dir + static_cast<std::int64_t>(entry) * 8, &bucket, sizeof bucket) !=
      ReadResult::kRead)
    return std::nullopt;
  if (bucket < header.block_size || bucket > file_size - header.bucket_size) return std::nullopt;
  return bucket;
}

}  // namespace

DirectLookup LookUpRecord(int fd, std::string_view raw_key, std::string* raw_value,
                          RecordPlace* place) {
  const std::int64_t file_size = FileSize(fd);
  if (file_size <= 0) return DirectLookup::kUnsure;
  const std::optional<layout::Header> header = SoundHeader(fd, file_size);
  if (!header) return DirectLookup::kUnsure;
  const std::int32_t hash = layout::Hash(raw_key);
  const std::optional<std::int64_t> bucket_at = BucketOf(fd, *header, hash, file_size);
  if (!bucket_at) return DirectLookup::kUnsure;

  std::string bytes(static_cast<std::size_t>(header->bucket_size), '\0');
  if (ReadAt(fd, *bucket_at, bytes.data(), bytes.size()) != ReadResult::kRead)
    return DirectLookup::kUnsure;
  const std::optional<layout::Bucket> bucket = layout::ParseBucket(bytes, *header, file_size);
  if (!bucket) return DirectLookup::kUnsure;
  const auto av_count = Field<std::int32_t>(bytes.data(), 0);
  if (!layout::AvailTableValid(std::string_view(bytes).substr(layout::kBucketAvailAt), av_count,
                               *header))
    return DirectLookup::kUnsure;

  // Each key is in one slot of its bucket; a slot whose hash, size and
  // first bytes agree is read in full to compare the whole key.
  const std::size_t start = raw_key.size() < layout::kKeyStart ? raw_key.size() : layout::kKeyStart;
  for (const layout::Slot& slot : bucket->slots) {
    if (slot.hash != hash || static_cast<std::size_t>(slot.key_size) != raw_key.size()) continue;
    if (std::memcmp(slot.key_start, raw_key.data(), start) != 0) continue;
    if (!slot.in_file) return DirectLookup::kUnsure;
    std::string record(static_cast<std::size_t>(slot.key_size) + slot.value_size, '\0');
    if (ReadAt(fd, slot.data, record.data(), record.size()) != ReadResult::kRead)
      return DirectLookup::kUnsure;
    if (std::string_view(record).substr(0, raw_key.size()) != raw_key) continue;
    *raw_value = record.substr(raw_key.size());
    place->value_at = slot.data + slot.key_size;
    place->value_size = static_cast<std::size_t>(slot.value_size);
    return DirectLookup::kFound;
  }
  return DirectLookup::kAbsent;
}

bool RewriteValue(int fd, const RecordPlace& place, std::string_view raw_value) {
  return raw_value.size() == place.value_size &&
         WriteAt(fd, place.value_at, raw_value.data(), raw_value.size());
}

}  // namespace dova
