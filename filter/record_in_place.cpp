#include "record_in_place.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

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

template <typename T>
void SetField(char* bytes, std::size_t at, T value) {
  std::memcpy(bytes + at, &value, sizeof value);
}

// Free space smaller than this is not kept track of.
constexpr std::int32_t kIgnoredSpace = 4;
// The most free-space entries a bucket may hold before a new block's rest
// joins them without gdbm moving some of them to the header: it keeps a
// bucket's table between a third and two thirds full.
constexpr int kQuietBucketAvail = layout::kBucketAvail - layout::kBucketAvail / 3 - 1;

// Moves the file's end, in the header and on the disk, from `from` to
// `to`, the new bytes zero, as gdbm does when it takes a new block.
bool EndFileAt(int fd, std::int64_t from, std::int64_t to) {
  if (!WriteAt(fd, layout::kNextBlockAt, &to, sizeof to)) return false;
  const std::string zeros(static_cast<std::size_t>(to - from), '\0');
  return WriteAt(fd, from, zeros.data(), zeros.size());
}

// A bucket's free-space table as gdbm keeps it: entries sorted by size.
class BucketAvail {
 public:
  explicit BucketAvail(std::string& bucket)
      : table_(bucket.data() + layout::kBucketAvailAt),
        count_(Field<std::int32_t>(bucket.data(), layout::kBucketAvCountAt)),
        bucket_(bucket) {}
  ~BucketAvail() { SetField<std::int32_t>(bucket_.data(), layout::kBucketAvCountAt, count_); }

  // gdbm's search: an entry of exactly `size`, else the first larger one.
  int Lookup(std::int32_t size) const {
    int start = 0;
    int count = count_;
    while (count > 0) {
      const int pivot = start + (count >> 1);
      if (size == SizeAt(pivot)) return pivot;
      if (size > SizeAt(pivot)) {
        start = pivot + 1;
        --count;
      }
      count >>= 1;
    }
    return start;
  }
  int count() const { return count_; }
  std::int32_t SizeAt(int i) const { return Field<std::int32_t>(Entry(i), layout::kAvailSizeAt); }
  std::int64_t AddressAt(int i) const {
    return Field<std::int64_t>(Entry(i), layout::kAvailAddressAt);
  }
  void Remove(int i) { Move(i + 1, i); }
  void Insert(std::int32_t size, std::int64_t address) {
    const int i = Lookup(size);
    Move(i, i + 1);
    std::memset(Entry(i), 0, layout::kAvailEntry);
    SetField<std::int32_t>(Entry(i), layout::kAvailSizeAt, size);
    SetField<std::int64_t>(Entry(i), layout::kAvailAddressAt, address);
  }

 private:
  char* Entry(int i) const { return table_ + i * layout::kAvailEntry; }
  // Moves the entries from `from` on to start at `to`, as gdbm does.
  void Move(int from, int to) {
    std::memmove(Entry(to), Entry(from), (count_ - from) * layout::kAvailEntry);
    count_ += to - from;
  }
  char* table_;
  int count_;
  std::string& bucket_;
};

// The header of a plain gdbm file, if gdbm would open the file without
// finding fault: the checks it makes on its header and free-space table.
// Files with gdbm's sync counter are changed by gdbm on every close,
// which an in-place write would leave out.
// `scratch` takes the free-space table; the caller reuses it for the
// bucket, so that a run touches the memory of one block, not two.
std::optional<layout::Header> SoundHeader(int fd, std::int64_t file_size, bool* space_empty,
                                          std::string& scratch) {
  char head[layout::kHeaderFields + layout::kAvailHead];
  if (ReadAt(fd, 0, head, sizeof head) != ReadResult::kRead) return std::nullopt;
  std::optional<layout::Header> header = layout::ParseHeader({head, sizeof head}, file_size);
  if (!header || header->numsync) return std::nullopt;
  // A file longer than its header says is one gdbm mends first.
  if (header->next_block != file_size || header->dir + header->dir_size >= file_size)
    return std::nullopt;
  const auto size = Field<std::int32_t>(head, layout::kHeaderFields);
  const auto count = Field<std::int32_t>(head, layout::kAvailCountAt);
  if (size != layout::HeaderAvailEntries(header->block_size) || count < 0 || count > size)
    return std::nullopt;
  *space_empty = count == 0 && Field<std::int64_t>(head, layout::kAvailStackAt) == 0;
  const std::size_t table = static_cast<std::size_t>(count) * layout::kAvailEntry;
  scratch.reserve(std::max(table, static_cast<std::size_t>(header->bucket_size)));
  if (count == 0) return header;
  scratch.resize(table);
  if (ReadAt(fd, sizeof head, scratch.data(), table) != ReadResult::kRead ||
      !layout::AvailTableValid(scratch, count, *header))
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
                          RecordPlace* place, std::int64_t file_size) {
  if (file_size <= 0) return DirectLookup::kUnsure;
  bool header_space_empty = false;
  std::string bytes;
  const std::optional<layout::Header> header =
      SoundHeader(fd, file_size, &header_space_empty, bytes);
  if (!header) return DirectLookup::kUnsure;
  const std::int32_t hash = layout::Hash(raw_key);
  const std::optional<std::int64_t> bucket_at = BucketOf(fd, *header, hash, file_size);
  if (!bucket_at) return DirectLookup::kUnsure;

  bytes.resize(static_cast<std::size_t>(header->bucket_size));
  if (ReadAt(fd, *bucket_at, bytes.data(), bytes.size()) != ReadResult::kRead)
    return DirectLookup::kUnsure;
  if (!layout::BucketValid(bytes, *header)) return DirectLookup::kUnsure;
  const auto av_count = Field<std::int32_t>(bytes.data(), layout::kBucketAvCountAt);
  if (!layout::AvailTableValid(std::string_view(bytes).substr(layout::kBucketAvailAt), av_count,
                               *header))
    return DirectLookup::kUnsure;

  // Each key is in one slot of its bucket; a slot whose hash, size and
  // first bytes agree is read in full to compare the whole key.
  const std::size_t start = raw_key.size() < layout::kKeyStart ? raw_key.size() : layout::kKeyStart;
  for (std::int32_t i = 0; i < header->bucket_elems; ++i) {
    const std::optional<layout::Slot> used = layout::SlotAt(bytes, i, *header, file_size);
    if (!used) continue;
    const layout::Slot& slot = *used;
    if (slot.hash != hash || static_cast<std::size_t>(slot.key_size) != raw_key.size()) continue;
    if (std::memcmp(slot.key_start, raw_key.data(), start) != 0) continue;
    if (!slot.in_file) return DirectLookup::kUnsure;
    // Read into the value itself, whose key part is then dropped: one
    // allocation, not two.
    std::string& record = *raw_value;
    record.resize(static_cast<std::size_t>(slot.key_size) + slot.value_size);
    if (ReadAt(fd, slot.data, record.data(), record.size()) != ReadResult::kRead)
      return DirectLookup::kUnsure;
    if (std::string_view(record).substr(0, raw_key.size()) != raw_key) continue;
    record.erase(0, raw_key.size());
    place->value_at = slot.data + slot.key_size;
    place->value_size = static_cast<std::size_t>(slot.value_size);
    return DirectLookup::kFound;
  }
  place->hash = hash;
  place->header = *header;
  place->header_space_empty = header_space_empty;
  place->bucket_at = *bucket_at;
  place->bucket = std::move(bytes);
  return DirectLookup::kAbsent;
}

bool WithinOnePage(std::int64_t at, std::size_t size) {
  constexpr std::int64_t kPage = 4096;
  return size > 0 && at / kPage == (at + static_cast<std::int64_t>(size) - 1) / kPage;
}

Insertion InsertRecord(int fd, RecordPlace& place, std::string_view raw_key,
                       std::string_view raw_value,
                       const std::function<void()>& before_partial_change) {
  const layout::Header& header = place.header;
  if (place.bucket.size() != static_cast<std::size_t>(header.bucket_size) ||
      raw_key.size() < layout::kKeyStart)
    return Insertion::kNotInPlace;
  // Changed where it lies: nothing below returns before the change is
  // complete but a failed write, which ends the run.
  std::string& bucket = place.bucket;
  const auto count = Field<std::int32_t>(bucket.data(), layout::kBucketCountAt);
  const auto size = static_cast<std::int32_t>(raw_key.size() + raw_value.size());
  if (count >= header.bucket_elems) return Insertion::kNotInPlace;
  std::int64_t address = 0;
  bool new_block = false;
  {
    BucketAvail avail(bucket);
    const int fit = avail.Lookup(size);
    if (fit < avail.count()) {
      const std::int32_t left = avail.SizeAt(fit) - size;
      address = avail.AddressAt(fit);
      // What is left of a piece as large as a block would go to the header.
      if (left >= header.block_size) return Insertion::kNotInPlace;
      avail.Remove(fit);
      if (left > kIgnoredSpace) avail.Insert(left, address + size);
    } else {
      // A new block; with the header changed, gdbm would also even out the
      // free space of bucket and header, which leaves both as they are
      // only while the header keeps none and the bucket little.
      if (!place.header_space_empty || avail.count() > kQuietBucketAvail ||
          size > header.block_size)
        return Insertion::kNotInPlace;
      address = header.next_block;
      new_block = true;
      const std::int32_t left = header.block_size - size;
      if (left > kIgnoredSpace) avail.Insert(left, address + size);
    }
  }
  // Home slot, then the next free one.
  std::int32_t slot = place.hash % header.bucket_elems;
  const auto at = [](std::int32_t i) { return layout::kBucketHead + i * layout::kSlot; };
  while (Field<std::int32_t>(bucket.data(), at(slot)) != layout::kEmptySlot)
    slot = (slot + 1) % header.bucket_elems;
  char* entry = bucket.data() + at(slot);
  SetField<std::int32_t>(entry, layout::kSlotHashAt, place.hash);
  std::memcpy(entry + layout::kSlotKeyStartAt, raw_key.data(), layout::kKeyStart);
  SetField<std::int64_t>(entry, layout::kSlotDataAt, address);
  SetField<std::int32_t>(entry, layout::kSlotKeySizeAt, static_cast<std::int32_t>(raw_key.size()));
  SetField<std::int32_t>(entry, layout::kSlotValueSizeAt,
                         static_cast<std::int32_t>(raw_value.size()));
  SetField<std::int32_t>(bucket.data(), layout::kBucketCountAt, count + 1);

  // The rest of the bucket is as it was read.
  const std::size_t changed = at(slot) + layout::kSlot;
  if (new_block || !WithinOnePage(place.bucket_at, changed)) before_partial_change();
  std::string record(raw_key);
  record.append(raw_value);
  if (!WriteAt(fd, address, record.data(), record.size())) return Insertion::kFailed;
  if (!WriteAt(fd, place.bucket_at, bucket.data(), changed)) return Insertion::kFailed;
  if (new_block && !EndFileAt(fd, address + size, header.next_block + header.block_size))
    return Insertion::kFailed;
  return Insertion::kInserted;
}

bool RewriteValue(int fd, const RecordPlace& place, std::string_view raw_value,
                  const std::function<void()>& before_partial_change) {
  if (raw_value.size() != place.value_size) {
    errno = EINVAL;
    return false;
  }
  if (!WithinOnePage(place.value_at, raw_value.size())) before_partial_change();
  return WriteAt(fd, place.value_at, raw_value.data(), raw_value.size());
}

}  // namespace dova
