/*
 * Translates between the raw blocks of a gdbm file and the structs of gdbm_layout.h, keeping no
 * state between calls. Reading goes in steps: HeaderFields picks the numbers out, ParseHeader
 * checks them, and the bucket functions take their sizes from that checked Header. BucketValid has
 * to pass before SlotAt is used on a bucket; ParseBucket does both in that order. Writing goes the
 * other way, with HeaderBlock and BucketBlock filling zeroed blocks.
 */
#include "gdbm_layout.h"

#include <gdbm.h>
#include <sys/types.h>

#include <bit>
#include <cstring>
#include <type_traits>

// What reading and writing gdbm's files directly assumes, checked where
// dova is built: on a platform or a gdbm it was not checked against the
// build stops, instead of a run misreading or damaging a file.
static_assert(GDBM_VERSION_MAJOR == 1 && GDBM_VERSION_MINOR == 23,
              "the layout followed is gdbm 1.23's (header, directory, buckets, free-space "
              "blocks): check gdbm_layout.h against this gdbm before building with it");
static_assert(std::endian::native == std::endian::little,
              "gdbm writes its numbers in the machine's order; the layout here is little-endian");
static_assert(std::is_signed_v<char>,
              "gdbm's hash widens key bytes as plain chars, signed on the platforms this was "
              "checked on; with unsigned chars a lookup would miss keys with bytes of 0x80 or "
              "more, and an insert would store a second copy");
#ifndef _WIN32
// gdbm for Windows is built with 64-bit offsets by scripts/build-gdbm-win.sh.
static_assert(sizeof(off_t) == 8, "the layout has 64-bit file offsets, as gdbm writes with them");
#endif

namespace dova::gdbm_layout {
namespace {

// Field offsets inside the file header.
constexpr std::size_t kMagicAt = 0, kBlockSizeAt = 4, kDirAt = 8, kDirSizeAt = 16, kDirBitsAt = 20,
                      kBucketSizeAt = 24, kBucketElemsAt = 28;

// Copied out with memcpy because a view may start at an address not aligned for T. Nothing is
// bounds-checked here, so callers compare sizes first.
template <typename T>
T Get(std::string_view bytes, std::size_t at) {
  T value;
  std::memcpy(&value, bytes.data() + at, sizeof value);
  return value;
}

template <typename T>
void Put(std::vector<char>& bytes, std::size_t at, T value) {
  std::memcpy(bytes.data() + at, &value, sizeof value);
}

// The smallest directory gdbm accepts for blocks of `size` bytes: as many
// 8-byte entries as fill the block, at least 8.
void MinDirectory(std::int64_t size, std::int64_t& dir_size, std::int32_t& dir_bits) {
  // 64 bytes are 8 entries, hence 3 bits, and each doubling adds one bit, so dir_size stays 8 <<
  // dir_bits. Blocks of 4096 bytes take six doublings: 512 entries, 9 bits.
  dir_size = 64;
  dir_bits = 3;
  while (dir_size < size && dir_bits < kHashBits - 3) {
    dir_size <<= 1;
    ++dir_bits;
  }
}

bool SlotInFile(const Slot& slot, const Header& header, std::int64_t file_size) {
  // The offset is compared with file_size before the subtraction, which then cannot overflow on a
  // garbage offset. The two sizes are added in 64 bits, since their sum can exceed an int32.
  return slot.key_size >= 0 && slot.value_size >= 0 && slot.data >= header.block_size &&
         slot.data <= file_size &&
         file_size - slot.data >= std::int64_t{slot.key_size} + slot.value_size;
}

}  // namespace

std::optional<Header> HeaderFields(std::string_view block) {
  if (block.size() < kHeaderFields) return std::nullopt;
  const auto magic = Get<std::uint32_t>(block, kMagicAt);
  if (magic != kMagic && magic != kNumsyncMagic) return std::nullopt;
  Header h;
  h.block_size = Get<std::int32_t>(block, kBlockSizeAt);
  h.dir = Get<std::int64_t>(block, kDirAt);
  h.dir_size = Get<std::int32_t>(block, kDirSizeAt);
  h.dir_bits = Get<std::int32_t>(block, kDirBitsAt);
  h.bucket_size = Get<std::int32_t>(block, kBucketSizeAt);
  h.bucket_elems = Get<std::int32_t>(block, kBucketElemsAt);
  h.next_block = Get<std::int64_t>(block, kNextBlockAt);
  h.numsync = magic == kNumsyncMagic;
  return h;
}

std::optional<Header> ParseHeader(std::string_view block, std::int64_t file_size) {
  const std::optional<Header> fields = HeaderFields(block);
  if (!fields) return std::nullopt;
  const Header& h = *fields;
  const std::size_t head = kHeaderFields + (h.numsync ? kNumsyncFields : 0);
  // The sign is tested before the cast, which would turn a negative size into a huge one. A block
  // needs room for the avail head and one entry: at least 72 bytes with a plain header, 104 with
  // the numsync extension.
  if (h.block_size <= 0 ||
      static_cast<std::size_t>(h.block_size) < head + kAvailHead + kAvailEntry ||
      h.block_size > file_size || h.bucket_size > file_size)
    return std::nullopt;
  if (h.dir < h.block_size || h.dir_size <= 0 || h.dir > file_size ||
      file_size - h.dir < h.dir_size)
    return std::nullopt;
  std::int64_t min_size;
  std::int32_t bits;
  MinDirectory(h.block_size, min_size, bits);
  if (h.dir_size < min_size) return std::nullopt;
  // MinDirectory also tests the directory's own size: it rounds up to the next 64 << n, so only a
  // size of that form comes back unchanged. 8192 returns as 8192 with 10 bits; 6000 would come
  // back as 8192 and is refused.
  MinDirectory(h.dir_size, min_size, bits);
  if (h.dir_bits != bits || min_size != h.dir_size) return std::nullopt;
  // More than 136 bytes leaves at least one slot, so a remainder by bucket_elems never divides by
  // zero, and keeps the unsigned subtraction in BucketElems from wrapping. Tying bucket_elems to
  // bucket_size keeps slot loops inside the bucket.
  if (h.bucket_size <= static_cast<std::int32_t>(kBucketHead + kSlot) ||
      h.bucket_elems != BucketElems(h.bucket_size))
    return std::nullopt;
  return h;
}

bool BucketValid(std::string_view bytes, const Header& header) {
  if (bytes.size() != static_cast<std::size_t>(header.bucket_size)) return false;
  const auto av_count = Get<std::int32_t>(bytes, kBucketAvCountAt);
  const auto bits = Get<std::int32_t>(bytes, kBucketBitsAt);
  const auto count = Get<std::int32_t>(bytes, kBucketCountAt);
  if (av_count < 0 || av_count > kBucketAvail || bits < 0 || bits > header.dir_bits || count < 0 ||
      count > header.bucket_elems)
    return false;
  std::int32_t used = 0;
  for (std::int32_t i = 0; i < header.bucket_elems; ++i) {
    const auto hash = Get<std::int32_t>(bytes, kBucketHead + i * kSlot + kSlotHashAt);
    if (hash == kEmptySlot) continue;
    // kEmptySlot is the one negative value a slot may hold, as Hash yields 31 bits. The scan stops
    // as soon as more slots are used than counted.
    if (hash < 0 || ++used > count) return false;
  }
  return used == count;
}

std::optional<Slot> SlotAt(std::string_view bytes, std::int32_t i, const Header& header,
                           std::int64_t file_size) {
  const std::string_view raw = bytes.substr(kBucketHead + i * kSlot, kSlot);
  Slot slot;
  slot.hash = Get<std::int32_t>(raw, kSlotHashAt);
  if (slot.hash == kEmptySlot) return std::nullopt;
  std::memcpy(slot.key_start, raw.data() + kSlotKeyStartAt, kKeyStart);
  slot.data = Get<std::int64_t>(raw, kSlotDataAt);
  slot.key_size = Get<std::int32_t>(raw, kSlotKeySizeAt);
  slot.value_size = Get<std::int32_t>(raw, kSlotValueSizeAt);
  slot.in_file = SlotInFile(slot, header, file_size);
  return slot;
}

std::optional<Bucket> ParseBucket(std::string_view bytes, const Header& header,
                                  std::int64_t file_size) {
  if (!BucketValid(bytes, header)) return std::nullopt;
  Bucket bucket;
  bucket.bits = Get<std::int32_t>(bytes, kBucketBitsAt);
  // BucketValid has bounded the count to 0..bucket_elems, so a damaged number cannot cause an
  // enormous reservation.
  bucket.slots.reserve(static_cast<std::size_t>(Get<std::int32_t>(bytes, kBucketCountAt)));
  for (std::int32_t i = 0; i < header.bucket_elems; ++i) {
    if (auto slot = SlotAt(bytes, i, header, file_size)) bucket.slots.push_back(*slot);
  }
  return bucket;
}

bool AvailTableValid(std::string_view table, std::int32_t count, const Header& header) {
  if (count < 0 || table.size() < static_cast<std::size_t>(count) * kAvailEntry) return false;
  for (std::int32_t i = 0; i < count; ++i) {
    const std::string_view entry = table.substr(i * kAvailEntry, kAvailEntry);
    const auto size = Get<std::int32_t>(entry, kAvailSizeAt);
    const auto address = Get<std::int64_t>(entry, kAvailAddressAt);
    // The size is taken off next_block instead of added to the address, a sum that could overflow
    // for a damaged entry. With next_block 20480, an entry of 100 bytes may start at 20380 at the
    // latest.
    if (address < header.bucket_size || size < 0 || address > header.next_block - size)
      return false;
  }
  return true;
}

// Blocks of 4096 bytes give (4096 - 72) / 16 + 1 = 252 entries. The subtraction is unsigned, so
// block_size must be at least 72.
std::int32_t HeaderAvailEntries(std::int32_t block_size) {
  // gdbm's avail block type holds its first entry, hence the one entry
  // more taken off and added back.
  return static_cast<std::int32_t>((block_size - (kHeaderFields + kAvailHead + kAvailEntry)) /
                                   kAvailEntry) +
         1;
}

std::int32_t Hash(std::string_view key) {
  // Bytes are widened as signed chars, as gdbm does where char is signed
  // (the build stops elsewhere, above).
  std::uint32_t value = 0x238F13AFu * static_cast<std::uint32_t>(key.size());
  for (std::size_t i = 0; i < key.size(); ++i) {
    const auto byte =
        static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(key[i])));
    // The shift runs 0, 5, 10, 15, 20, 1 and so on, staying below 24. Unsigned arithmetic keeps
    // the wrap-around well defined.
    value = (value + (byte << (static_cast<std::uint32_t>(i) * 5 % 24))) & 0x7FFFFFFFu;
  }
  // The mask clears the top bit, so no key hashes to a negative number and none can be mistaken
  // for kEmptySlot.
  value = (1103515243u * value + 12345u) & 0x7FFFFFFFu;
  return static_cast<std::int32_t>(value);
}

// A 4096-byte bucket holds (4096 - 136) / 24 + 1 = 166 slots, which end exactly at its last byte.
std::int32_t BucketElems(std::int32_t bucket_size) {
  return static_cast<std::int32_t>((bucket_size - (kBucketHead + kSlot)) / kSlot) + 1;
}

std::int32_t MinDirBits(std::int32_t block_size) {
  std::int64_t dir_size;
  std::int32_t dir_bits;
  MinDirectory(block_size, dir_size, dir_bits);
  return dir_bits;
}

std::vector<char> HeaderBlock(const Header& header) {
  std::vector<char> block(header.block_size, 0);
  // The plain magic is written whatever header.numsync says, since the block is laid out without
  // the extension: the avail table starts right after the 40 header bytes.
  Put<std::uint32_t>(block, kMagicAt, kMagic);
  Put<std::int32_t>(block, kBlockSizeAt, header.block_size);
  Put<std::int64_t>(block, kDirAt, header.dir);
  Put<std::int32_t>(block, kDirSizeAt, header.dir_size);
  Put<std::int32_t>(block, kDirBitsAt, header.dir_bits);
  Put<std::int32_t>(block, kBucketSizeAt, header.bucket_size);
  Put<std::int32_t>(block, kBucketElemsAt, header.bucket_elems);
  Put<std::int64_t>(block, kNextBlockAt, header.next_block);
  // An empty avail table that fills the rest of the block; nothing is
  // free in a compact file.
  const auto entries =
      static_cast<std::int32_t>((header.block_size - kHeaderFields - kAvailHead) / kAvailEntry);
  // This is the table's capacity; the count after it stays zero from the fill, which is what makes
  // the table empty. For 4096 bytes it is 252, the number HeaderAvailEntries gives.
  Put<std::int32_t>(block, kHeaderFields, entries);
  return block;
}

std::vector<char> BucketBlock(const Bucket& bucket, const Header& header) {
  std::vector<char> block(header.bucket_size, 0);
  Put<std::int32_t>(block, kBucketBitsAt, bucket.bits);
  Put<std::int32_t>(block, kBucketCountAt, static_cast<std::int32_t>(bucket.slots.size()));
  const auto at = [](std::int32_t index) { return kBucketHead + index * kSlot; };
  // Zero is a valid hash, so unused slots left at the zero fill would read as used and BucketValid
  // would refuse the bucket.
  for (std::int32_t i = 0; i < header.bucket_elems; ++i)
    Put<std::int32_t>(block, at(i), kEmptySlot);
  for (const Slot& slot : bucket.slots) {
    // Home slot, then the next free one, as gdbm looks them up.
    std::int32_t i = slot.hash % header.bucket_elems;
    // Hash 333 in 166 slots starts at slot 1, and after slot 165 the search wraps to 0. The slots
    // passed in must not outnumber bucket_elems, as the loop ends only at a free one.
    while (Get<std::int32_t>(std::string_view(block.data(), block.size()), at(i)) != kEmptySlot)
      i = (i + 1) % header.bucket_elems;
    Put<std::int32_t>(block, at(i) + kSlotHashAt, slot.hash);
    std::memcpy(block.data() + at(i) + kSlotKeyStartAt, slot.key_start, kKeyStart);
    Put<std::int64_t>(block, at(i) + kSlotDataAt, slot.data);
    Put<std::int32_t>(block, at(i) + kSlotKeySizeAt, slot.key_size);
    Put<std::int32_t>(block, at(i) + kSlotValueSizeAt, slot.value_size);
  }
  return block;
}

}  // namespace dova::gdbm_layout
