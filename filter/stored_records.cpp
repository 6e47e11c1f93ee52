#include "stored_records.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <numeric>
#include <string>
#include <unordered_set>

#include "db_file.h"

namespace dova {
namespace {

using gdbm_layout::Header;

// Records are read through a window of this size, so that a whole file
// is read in few calls and never held in memory at once.
constexpr std::size_t kWindow = std::size_t{1} << 20;

StoredRecords::Outcome FromRead(ReadResult result, StoredRecords::Outcome on_short) {
  return result == ReadResult::kFailed ? StoredRecords::Outcome::kReadFailed : on_short;
}

bool BucketSpaceValid(std::string_view bytes, const Header& header) {
  std::int32_t count;
  std::memcpy(&count, bytes.data() + gdbm_layout::kBucketAvCountAt, sizeof count);
  return gdbm_layout::AvailTableValid(bytes.substr(gdbm_layout::kBucketAvailAt), count, header);
}

}  // namespace

namespace {

std::optional<Header> HeaderOf(int fd) {
  char head[gdbm_layout::kHeaderFields];
  if (ReadAt(fd, 0, head, sizeof head) != ReadResult::kRead) return std::nullopt;
  return gdbm_layout::HeaderFields({head, sizeof head});
}

}  // namespace

bool StoredRecords::UnfinishedNewFile(int fd) {
  const std::optional<Header> h = HeaderOf(fd);
  return h && h->block_size >= 512 && h->dir == h->block_size &&
         h->next_block == 4 * std::int64_t{h->block_size} &&
         FileSize(fd) <= 3 * std::int64_t{h->block_size};
}

StoredRecords::Outcome StoredRecords::Locate(int fd, Mode mode,
                                             std::optional<StoredRecords>& found) {
  found.reset();
  const std::int64_t size = FileSize(fd);
  if (size < 0) return Outcome::kReadFailed;
  char head[gdbm_formats::kHeaderBytes];
  const ReadResult read = ReadAt(fd, 0, head, sizeof head);
  if (read != ReadResult::kRead) return FromRead(read, Outcome::kNoHeader);
  const std::optional<gdbm_formats::FileHeader> file =
      gdbm_formats::ReadHeader({head, sizeof head}, size);
  if (!file) return Outcome::kNoHeader;
  StoredRecords records(fd, mode, *file, size);
  Outcome outcome = records.ReadDirectory();
  if (outcome == Outcome::kRead) outcome = records.ReadBuckets();
  if (outcome == Outcome::kRead) found.emplace(std::move(records));
  return outcome;
}

StoredRecords::Outcome StoredRecords::ReadDirectory() {
  dir_.resize(header_.DirEntries());
  if (file_.directory_lost) {
    if (mode_ == Mode::kStrict) return Outcome::kDamaged;
    std::fill(dir_.begin(), dir_.end(), 0);  // leads nowhere: the buckets are looked for
    return Outcome::kRead;
  }
  if (Native()) {
    const ReadResult read =
        ReadAt(fd_, header_.dir, dir_.data(), dir_.size() * sizeof(std::int64_t));
    return read == ReadResult::kRead ? Outcome::kRead : FromRead(read, Outcome::kNoHeader);
  }
  std::string raw(dir_.size() * static_cast<std::size_t>(file_.format.offset_size), '\0');
  const ReadResult read = ReadAt(fd_, header_.dir, raw.data(), raw.size());
  if (read != ReadResult::kRead) return FromRead(read, Outcome::kNoHeader);
  for (std::size_t i = 0; i < dir_.size(); ++i)
    dir_[i] = gdbm_formats::DirEntry(raw, i, file_.format);
  return Outcome::kRead;
}

std::optional<gdbm_layout::Bucket> StoredRecords::ParseBucketBytes(std::string_view bytes) const {
  if (Native()) return gdbm_layout::ParseBucket(bytes, header_, file_size_);
  return gdbm_layout::ParseBucket(gdbm_formats::BucketImage(bytes, file_), image_header_,
                                  file_size_);
}

// Buckets in the order the directory lists them. A bucket of `bits` bits
// is named by the aligned run of 2^(dir_bits - bits) entries that share
// those bits, and by no other: anything else (a torn directory, a bucket
// that an older directory named) is damage.
StoredRecords::Outcome StoredRecords::ReadBuckets() {
  std::unordered_set<std::int64_t> seen;
  std::vector<LostRun> lost;
  std::string bytes(header_.bucket_size, '\0');
  for (std::size_t first = 0, end = 0; first < dir_.size(); first = end) {
    const std::int64_t address = dir_[first];
    for (end = first + 1; end < dir_.size() && dir_[end] == address;) ++end;
    const bool repeated = !seen.insert(address).second;
    std::optional<gdbm_layout::Bucket> bucket;
    if (!repeated && address >= header_.block_size && address <= file_size_ - header_.bucket_size) {
      const ReadResult read = ReadAt(fd_, address, bytes.data(), bytes.size());
      if (read == ReadResult::kFailed) return Outcome::kReadFailed;
      if (read == ReadResult::kRead) bucket = ParseBucketBytes(bytes);
    }
    if (bucket && !NamedAsItsBitsSay(first, end - first, bucket->bits)) bucket.reset();
    // gdbm refuses a bucket whose free space lies where none can; a strict
    // read does too, so that a cleanup finds every damage gdbm would.
    if (bucket && mode_ == Mode::kStrict && !BucketSpaceValid(bytes, header_)) bucket.reset();
    if (!bucket) {
      if (mode_ == Mode::kStrict) return Outcome::kDamaged;
      lost.push_back({first, end, !repeated});
      continue;
    }
    if (!AddSlots(*bucket, address)) return Outcome::kDamaged;
  }
  return lost.empty() ? Outcome::kRead : FindLostBuckets(lost);
}

// Salvaging: the records of entries the directory does not lead to are
// looked for in every block of the file (bucket_scan.h).
StoredRecords::Outcome StoredRecords::FindLostBuckets(const std::vector<LostRun>& lost) {
  for (const LostRun& run : lost) unreached_buckets_ += run.counted;
  const std::unordered_set<std::int64_t> reached(buckets_.begin(), buckets_.end());
  const auto skip = [&](std::int64_t address) {
    return reached.count(address) > 0 ||
           (address >= header_.dir &&
            address < header_.dir + header_.dir_size / 8 * file_.format.offset_size);
  };
  std::vector<FoundBucket> found;
  const auto parse = [this](std::string_view bytes) { return ParseBucketBytes(bytes); };
  if (!ScanForBuckets(fd_, header_, file_size_, parse, skip, found)) return Outcome::kReadFailed;
  LostRanges ranges = AssignLostRanges(std::move(found), lost, header_.dir_bits);
  lost_buckets_ += ranges.uncovered;
  first_scanned_ = static_cast<std::uint32_t>(buckets_.size());
  for (const FoundBucket& bucket : ranges.buckets) AddSlots(bucket.bucket, bucket.address);
  return Outcome::kRead;
}

bool StoredRecords::NamedAsItsBitsSay(std::size_t first, std::size_t entries,
                                      std::int32_t bits) const {
  const std::size_t expected = std::size_t{1} << (header_.dir_bits - bits);
  return entries == expected && first % expected == 0;
}

// Slots that point outside the file are damage; a salvaging read counts
// them lost and keeps the rest of the bucket.
bool StoredRecords::AddSlots(const gdbm_layout::Bucket& bucket, std::int64_t address) {
  const auto position = static_cast<std::uint32_t>(buckets_.size());
  buckets_.push_back(address);
  for (const gdbm_layout::Slot& slot : bucket.slots) {
    if (!slot.in_file) {
      if (mode_ == Mode::kStrict) return false;
      ++lost_keys_;
      continue;
    }
    Record entry{slot.data, slot.key_size, slot.value_size, slot.hash, position, {}, State::kKept};
    std::memcpy(entry.key_start, slot.key_start, sizeof entry.key_start);
    entries_.push_back(entry);
  }
  return true;
}

// A record belongs where it was found when its key starts as the slot
// says and hashes to a directory entry that names this bucket (or that a
// scan gave this bucket).
bool StoredRecords::Belongs(const Record& entry, std::string_view key) const {
  const std::size_t start = std::min<std::size_t>(key.size(), gdbm_layout::kKeyStart);
  if (std::memcmp(entry.key_start, key.data(), start) != 0) return false;
  std::int32_t hash = gdbm_layout::Hash(key);
  if (hash != entry.hash && !Native() && gdbm_formats::UnsignedByteHash(key) == entry.hash)
    hash = entry.hash;
  // A found bucket was given only the slots of entries it holds.
  return hash == entry.hash &&
         (entry.bucket >= first_scanned_ ||
          dir_[gdbm_layout::DirIndex(hash, header_.dir_bits)] == buckets_[entry.bucket]);
}

std::vector<std::uint32_t> StoredRecords::FileOrder() const {
  std::vector<std::uint32_t> order(entries_.size());
  std::iota(order.begin(), order.end(), std::uint32_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    return entries_[a].data < entries_[b].data;
  });
  return order;
}

// Only a damaged bucket can hold a key twice, and then both slots carry
// the same hash; those few are the ones compared.
std::vector<bool> StoredRecords::SharedHashes() const {
  std::vector<std::uint32_t> order(entries_.size());
  std::iota(order.begin(), order.end(), std::uint32_t{0});
  const auto key = [&](std::uint32_t i) { return std::pair(entries_[i].bucket, entries_[i].hash); };
  std::sort(order.begin(), order.end(),
            [&](std::uint32_t a, std::uint32_t b) { return key(a) < key(b); });
  std::vector<bool> shared(entries_.size(), false);
  for (std::size_t i = 1; i < order.size(); ++i) {
    if (key(order[i]) != key(order[i - 1])) continue;
    shared[order[i]] = shared[order[i - 1]] = true;
  }
  return shared;
}

StoredRecords::Outcome StoredRecords::ReadAll(const Visitor& visit) {
  const std::vector<bool> shared = SharedHashes();
  std::map<std::pair<std::uint32_t, std::int32_t>, std::vector<std::string>> shared_keys;
  std::string window;
  std::int64_t window_start = 0;
  for (const std::uint32_t position : FileOrder()) {
    Record& entry = entries_[position];
    if (entry.state != State::kKept) continue;
    const std::int64_t length = std::int64_t{entry.key_size} + entry.value_size;
    if (entry.data < window_start ||
        entry.data + length > window_start + static_cast<std::int64_t>(window.size())) {
      window_start = entry.data;
      const std::int64_t want =
          std::min(file_size_ - entry.data, std::max<std::int64_t>(kWindow, length));
      window.resize(static_cast<std::size_t>(want));
      const ReadResult read = ReadAt(fd_, window_start, window.data(), window.size());
      if (read != ReadResult::kRead) return FromRead(read, Outcome::kDamaged);
    }
    const std::string_view bytes(window.data() + (entry.data - window_start),
                                 static_cast<std::size_t>(length));
    const std::string_view key = bytes.substr(0, entry.key_size);
    if (!Belongs(entry, key)) {
      if (mode_ == Mode::kStrict) return Outcome::kDamaged;
      entry.state = State::kBad;
      ++lost_keys_;
      continue;
    }
    if (!Native()) entry.hash = gdbm_layout::Hash(key);  // as this machine's gdbm finds it
    if (shared[position]) {
      auto& seen = shared_keys[{entry.bucket, entry.hash}];
      if (std::find(seen.begin(), seen.end(), key) != seen.end()) {
        entry.state = State::kRepeated;
        continue;
      }
      seen.emplace_back(key);
    }
    visit(position, key, bytes.substr(entry.key_size));
  }
  return Outcome::kRead;
}

std::size_t StoredRecords::kept() const {
  return static_cast<std::size_t>(std::count_if(
      entries_.begin(), entries_.end(), [](const Record& e) { return e.state == State::kKept; }));
}

std::vector<StoredRecords::Record> StoredRecords::TakeKeptInFileOrder() {
  std::vector<Record> kept = std::move(entries_);
  entries_.clear();
  kept.erase(std::remove_if(kept.begin(), kept.end(),
                            [](const Record& e) { return e.state != State::kKept; }),
             kept.end());
  // Two whole records never share an offset, so the order is total.
  std::sort(kept.begin(), kept.end(),
            [](const Record& a, const Record& b) { return a.data < b.data; });
  return kept;
}

}  // namespace dova
