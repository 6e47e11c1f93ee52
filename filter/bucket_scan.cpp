#include "bucket_scan.h"

#include <algorithm>
#include <cerrno>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>

#include "db_file.h"

namespace dova {
namespace {

using gdbm_layout::Header;

// Blocks are read this many bytes at a time.
constexpr std::int64_t kWindow = std::int64_t{1} << 20;

std::uint32_t PrefixOf(std::int32_t hash, std::int32_t bits) {
  return bits == 0 ? 0u : static_cast<std::uint32_t>(hash) >> (gdbm_layout::kHashBits - bits);
}

// Whether `bytes` start as every bucket does, with its count of free
// entries (0 to 6) in either byte order: a quick test before the whole one.
bool StartsAsABucket(const char* bytes) {
  const auto b = [&](int i) { return static_cast<unsigned char>(bytes[i]); };
  return (b(0) <= gdbm_layout::kBucketAvail && b(1) == 0 && b(2) == 0 && b(3) == 0) ||
         (b(0) == 0 && b(1) == 0 && b(2) == 0 && b(3) <= gdbm_layout::kBucketAvail);
}

// The bucket in `bytes`, if it is one that holds records and all of them
// hash into its range.
std::optional<FoundBucket> BucketIn(std::string_view bytes, std::int64_t address,
                                    const BucketParser& parse) {
  std::optional<gdbm_layout::Bucket> bucket = parse(bytes);
  if (!bucket || bucket->slots.empty()) return std::nullopt;
  const std::uint32_t prefix = PrefixOf(bucket->slots.front().hash, bucket->bits);
  for (const gdbm_layout::Slot& slot : bucket->slots)
    if (PrefixOf(slot.hash, bucket->bits) != prefix) return std::nullopt;
  return FoundBucket{address, std::move(*bucket), prefix};
}

}  // namespace

bool ScanForBuckets(int fd, const Header& header, std::int64_t file_size, const BucketParser& parse,
                    const std::function<bool(std::int64_t address)>& skip,
                    std::vector<FoundBucket>& found) {
  found.clear();
  const std::int64_t size = header.bucket_size;
  std::string window;
  for (std::int64_t start = header.block_size; start + size <= file_size; start += kWindow) {
    const std::int64_t length = std::min(kWindow + size - 1, file_size - start);
    window.resize(static_cast<std::size_t>(length));
    const ReadResult read = ReadAt(fd, start, window.data(), window.size());
    if (read == ReadResult::kFailed) return false;
    if (read == ReadResult::kShort) break;  // the file shrank under the lock: nothing more
    for (std::int64_t at = 0; at < kWindow && at + size <= length; ++at) {
      if (!StartsAsABucket(window.data() + at) || skip(start + at)) continue;
      const std::string_view bytes(window.data() + at, static_cast<std::size_t>(size));
      if (auto bucket = BucketIn(bytes, start + at, parse)) found.push_back(std::move(*bucket));
    }
  }
  return true;
}

LostRanges AssignLostRanges(std::vector<FoundBucket> found, const std::vector<LostRun>& lost,
                            std::int32_t dir_bits) {
  const std::size_t entries = std::size_t{1} << dir_bits;
  constexpr std::int32_t kNone = -1;
  std::vector<std::int32_t> owner(entries, kNone);
  std::vector<bool> is_lost(entries, false);
  for (const LostRun& run : lost)
    std::fill(is_lost.begin() + run.first, is_lost.begin() + run.end, true);

  // Shallow buckets first, so that a deeper one takes over its entries
  // (of two equally deep, the later in the file). A bucket with a deeper
  // one inside its range is known to have been split: what it still holds
  // then is a bucket in use that was not found.
  std::vector<std::int32_t> order(found.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::int32_t a, std::int32_t b) {
    return found[a].bucket.bits < found[b].bucket.bits;
  });
  std::vector<bool> split(found.size(), false);
  for (const std::int32_t i : order) {
    const int spread = dir_bits - found[i].bucket.bits;
    const std::size_t first = std::size_t{found[i].prefix} << spread;
    for (std::size_t e = first; e < first + (std::size_t{1} << spread); ++e) {
      if (!is_lost[e]) continue;
      if (owner[e] != kNone && found[owner[e]].bucket.bits < found[i].bucket.bits)
        split[owner[e]] = true;
      owner[e] = i;
    }
  }

  LostRanges result;
  for (const LostRun& run : lost) {
    if (!run.counted) continue;
    // A run of 2^k aligned entries names a bucket of dir_bits - k bits: an
    // older, shallower bucket holding it does not have all its records.
    const std::size_t length = run.end - run.first;
    std::int32_t named_bits = 0;
    if ((length & (length - 1)) == 0 && run.first % length == 0)
      for (named_bits = dir_bits; (std::size_t{1} << (dir_bits - named_bits)) < length;)
        --named_bits;
    const bool covered =
        std::all_of(owner.begin() + run.first, owner.begin() + run.end, [&](std::int32_t o) {
          return o != kNone && !split[o] && found[o].bucket.bits >= named_bits;
        });
    result.uncovered += !covered;
  }

  for (std::size_t i = 0; i < found.size(); ++i) {
    std::vector<gdbm_layout::Slot>& slots = found[i].bucket.slots;
    slots.erase(std::remove_if(slots.begin(), slots.end(),
                               [&](const gdbm_layout::Slot& slot) {
                                 const std::size_t e = gdbm_layout::DirIndex(slot.hash, dir_bits);
                                 return owner[e] != static_cast<std::int32_t>(i);
                               }),
                slots.end());
    if (!slots.empty()) result.buckets.push_back(std::move(found[i]));
  }
  return result;
}

}  // namespace dova
