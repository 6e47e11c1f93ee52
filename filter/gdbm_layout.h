#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace dova::gdbm_layout {

// The on-disk layout of a gdbm hash file (gdbm 1.23, 64-bit file offsets,
// little-endian), as written by gdbm on Linux x86_64 and by the Windows
// build alike; gdbm_layout.cpp stops the build where these do not hold.
// dova reads and writes it directly: a check run looks up and rewrites its
// records in place (record_in_place.h) and opens gdbm only for what cannot
// be done so; cleanup writes compact copies in one pass; mending salvages
// what a damaged file still holds.

// Numbers a file header starts with: the plain and the numsync header.
constexpr std::uint32_t kMagic = 0x13579acfu;
constexpr std::uint32_t kNumsyncMagic = 0x13579ad1u;

constexpr int kKeyStart = 4;               // bytes of each key kept in its bucket slot
constexpr int kBucketAvail = 6;            // free-space entries kept in each bucket
constexpr std::size_t kBucketAvailAt = 8;  // where they start, after their count
constexpr int kHashBits = 31;
// The deepest directory gdbm makes or opens: it doubles one only while it
// stays below 2^30 bytes (its size is an int), so 2^27 entries.
constexpr int kMaxDirBits = 27;
constexpr std::size_t kHeaderFields = 40;  // file header before the avail table
constexpr std::size_t kNextBlockAt = 32;   // the header's first unallocated byte
constexpr std::size_t kAvailCountAt = kHeaderFields + 4, kAvailStackAt = kHeaderFields + 8;
constexpr std::size_t kNumsyncFields = 32;  // extension of a numsync header
constexpr std::size_t kAvailHead = 16;      // avail block before its entries
constexpr std::size_t kAvailEntry = 16;
constexpr std::size_t kAvailSizeAt = 0, kAvailAddressAt = 8;  // inside one entry
constexpr std::size_t kBucketHead = 112;                      // bucket before its slots
constexpr std::size_t kSlot = 24;
constexpr std::int32_t kEmptySlot = -1;
// Field offsets inside a bucket and inside one of its slots.
constexpr std::size_t kBucketAvCountAt = 0, kBucketBitsAt = 104, kBucketCountAt = 108;
constexpr std::size_t kSlotHashAt = 0, kSlotKeyStartAt = 4, kSlotDataAt = 8, kSlotKeySizeAt = 16,
                      kSlotValueSizeAt = 20;

struct Header {
  std::int32_t block_size = 0;
  std::int64_t dir = 0;       // file offset of the directory
  std::int32_t dir_size = 0;  // bytes
  std::int32_t dir_bits = 0;
  std::int32_t bucket_size = 0;
  std::int32_t bucket_elems = 0;
  std::int64_t next_block = 0;  // first unallocated byte
  bool numsync = false;         // the header carries gdbm's extension
  std::size_t DirEntries() const { return static_cast<std::size_t>(dir_size) / 8; }
};

// The fields of a header block as written, if it starts as a header does.
std::optional<Header> HeaderFields(std::string_view block);
// The same, if they describe a file gdbm could use; file_size bounds the
// directory.
std::optional<Header> ParseHeader(std::string_view block, std::int64_t file_size);

// One used slot of a bucket.
struct Slot {
  bool in_file = true;  // what it points to lies inside the file
  std::int32_t hash = 0;
  char key_start[kKeyStart] = {};
  std::int64_t data = 0;  // file offset of the key, the value follows it
  std::int32_t key_size = 0;
  std::int32_t value_size = 0;
};

struct Bucket {
  std::int32_t bits = 0;
  std::vector<Slot> slots;  // used slots in table order
};

// Whether `bytes` (header.bucket_size of them) hold a bucket whose fields
// are in range and whose used slots are as many as it counts.
bool BucketValid(std::string_view bytes, const Header& header);
// Slot `i` (below header.bucket_elems) of a valid bucket, if it is used;
// one that points outside `file_size` is marked.
std::optional<Slot> SlotAt(std::string_view bytes, std::int32_t i, const Header& header,
                           std::int64_t file_size);
// A bucket read from `bytes` (header.bucket_size of them), if its fields
// are in range; slots that point outside `file_size` are marked.
std::optional<Bucket> ParseBucket(std::string_view bytes, const Header& header,
                                  std::int64_t file_size);

// Whether the `count` free-space entries at the start of `table` (a
// header's or a bucket's) lie where gdbm accepts them when it reads them.
bool AvailTableValid(std::string_view table, std::int32_t count, const Header& header);
// Entries a plain header's avail table holds, as gdbm sizes it.
std::int32_t HeaderAvailEntries(std::int32_t block_size);

// gdbm's hash of a key: 31 bits, the top bits choose the directory entry,
// the value modulo the bucket size the home slot.
std::int32_t Hash(std::string_view key);

// Directory entry of a hash for a directory of `dir_bits` bits.
inline std::size_t DirIndex(std::int32_t hash, std::int32_t dir_bits) {
  return static_cast<std::size_t>(hash) >> (kHashBits - dir_bits);
}

// Shape of a new file with blocks of `block_size` bytes (a power of two).
std::int32_t BucketElems(std::int32_t bucket_size);
std::int32_t MinDirBits(std::int32_t block_size);

// Serialised blocks of a new file.
std::vector<char> HeaderBlock(const Header& header);
std::vector<char> BucketBlock(const Bucket& bucket, const Header& header);

}  // namespace dova::gdbm_layout
