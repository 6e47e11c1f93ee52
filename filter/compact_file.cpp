#include "compact_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <numeric>
#include <string>

#include "db_file.h"

namespace dova {
namespace {

using gdbm_layout::Header;

constexpr std::size_t kBuffer = std::size_t{1} << 20;

std::int64_t AlignUp(std::int64_t offset, std::int64_t block) {
  return (offset + block - 1) / block * block;
}

// One bucket of the new file: the records whose hashes share the top
// `bits` bits, `prefix`; [begin, end) in the hash order.
struct Leaf {
  std::uint32_t prefix;
  std::int32_t bits;
  std::size_t begin, end;
};

// Splits the hash-ordered records by their next hash bit until every
// bucket has room left for new records, as gdbm's own splits would.
class Layout {
 public:
  Layout(const std::vector<StoredRecords::Record>& kept, std::int32_t bucket_elems)
      : kept_(kept), bucket_elems_(bucket_elems), order_(kept.size()) {
    std::iota(order_.begin(), order_.end(), std::uint32_t{0});
    std::sort(order_.begin(), order_.end(),
              [&](std::uint32_t a, std::uint32_t b) { return kept[a].hash < kept[b].hash; });
  }
  // False when more records share the top bits of the deepest directory
  // gdbm makes than a bucket holds.
  bool Build() {
    // First the depth full buckets need, as gdbm would have it.
    if (!Split(bucket_elems_, gdbm_layout::kMaxDirBits)) return false;
    // Then room for new records, but at most one level deeper: keys whose
    // hashes agree in nearly every bit would otherwise double the
    // directory again and again, for a handful of records.
    return Split(bucket_elems_ - bucket_elems_ / 8, std::min(depth_ + 1, gdbm_layout::kMaxDirBits));
  }
  const std::vector<Leaf>& leaves() const { return leaves_; }
  const std::vector<std::uint32_t>& order() const { return order_; }
  std::int32_t depth() const { return depth_; }

 private:
  // Buckets of up to `capacity` records, or fuller ones at `max_bits`.
  bool Split(std::int32_t capacity, std::int32_t max_bits) {
    leaves_.clear();
    depth_ = 0;
    capacity_ = capacity;
    max_bits_ = max_bits;
    return Split(0, 0, 0, order_.size());
  }
  bool Split(std::uint32_t prefix, std::int32_t bits, std::size_t begin, std::size_t end) {
    const std::size_t count = end - begin;
    if (count <= static_cast<std::size_t>(capacity_) ||
        (bits == max_bits_ && count <= static_cast<std::size_t>(bucket_elems_))) {
      leaves_.push_back({prefix, bits, begin, end});
      depth_ = std::max(depth_, bits);
      return true;
    }
    if (bits == max_bits_) return false;
    const int shift = gdbm_layout::kHashBits - 1 - bits;
    const auto mid =
        std::partition_point(order_.begin() + begin, order_.begin() + end,
                             [&](std::uint32_t i) { return ((kept_[i].hash >> shift) & 1) == 0; });
    const auto split = static_cast<std::size_t>(mid - order_.begin());
    return Split(prefix << 1, bits + 1, begin, split) &&
           Split((prefix << 1) | 1, bits + 1, split, end);
  }

  const std::vector<StoredRecords::Record>& kept_;
  std::int32_t bucket_elems_;
  std::int32_t capacity_ = 0, max_bits_ = 0;
  std::vector<std::uint32_t> order_;  // positions in `kept_`, by hash
  std::vector<Leaf> leaves_;
  std::int32_t depth_ = 0;
};

// Writes through a buffer, so that the file is written in few large calls.
class Output {
 public:
  explicit Output(int fd) : fd_(fd) { buffer_.reserve(kBuffer); }
  bool Put(const char* data, std::size_t size) {
    if (buffer_.size() + size > kBuffer && !Flush()) return false;
    if (size >= kBuffer) return WriteAll(fd_, data, size);
    buffer_.insert(buffer_.end(), data, data + size);
    return true;
  }
  bool Put(const std::vector<char>& bytes) { return Put(bytes.data(), bytes.size()); }
  bool Zeros(std::int64_t count) {
    const std::vector<char> zeros(static_cast<std::size_t>(std::min<std::int64_t>(count, 4096)));
    for (; count > 0; count -= static_cast<std::int64_t>(zeros.size()))
      if (!Put(zeros.data(), static_cast<std::size_t>(std::min<std::int64_t>(count, 4096))))
        return false;
    return true;
  }
  bool Flush() {
    const bool written = buffer_.empty() || WriteAll(fd_, buffer_.data(), buffer_.size());
    buffer_.clear();
    return written;
  }

 private:
  int fd_;
  std::vector<char> buffer_;
};

// Copies the records' bytes from the source in file order, packed from
// `at` on, and gives each record its new place.
bool CopyRecords(int source_fd, std::vector<StoredRecords::Record>& kept, std::int64_t at,
                 Output& out) {
  const std::int64_t source_size = FileSize(source_fd);
  std::string window;
  std::int64_t window_start = 0;
  for (StoredRecords::Record& k : kept) {
    const std::int64_t length = std::int64_t{k.key_size} + k.value_size;
    if (k.data < window_start ||
        k.data + length > window_start + static_cast<std::int64_t>(window.size())) {
      window_start = k.data;
      window.resize(static_cast<std::size_t>(
          std::min(source_size - k.data,
                   std::max<std::int64_t>(static_cast<std::int64_t>(kBuffer), length))));
      if (ReadAt(source_fd, k.data, window.data(), window.size()) != ReadResult::kRead) {
        if (errno == 0) errno = EIO;
        return false;
      }
    }
    if (!out.Put(window.data() + (k.data - window_start), static_cast<std::size_t>(length)))
      return false;
    k.data = at;
    at += length;
  }
  return true;
}

gdbm_layout::Bucket LeafBucket(const Leaf& leaf, const Layout& layout,
                               const std::vector<StoredRecords::Record>& kept) {
  gdbm_layout::Bucket bucket;
  bucket.bits = leaf.bits;
  for (std::size_t i = leaf.begin; i < leaf.end; ++i) {
    const std::uint32_t at = layout.order()[i];
    gdbm_layout::Slot slot;
    slot.hash = kept[at].hash;
    std::memcpy(slot.key_start, kept[at].key_start, sizeof slot.key_start);
    slot.data = kept[at].data;
    slot.key_size = kept[at].key_size;
    slot.value_size = kept[at].value_size;
    bucket.slots.push_back(slot);
  }
  return bucket;
}

}  // namespace

bool WriteCompactFile(int source_fd, std::vector<StoredRecords::Record>& kept, int fd,
                      int block_size) {
  Header header;
  header.block_size = header.bucket_size = block_size;
  header.bucket_elems = gdbm_layout::BucketElems(block_size);
  Layout layout(kept, header.bucket_elems);
  if (!layout.Build()) {
    errno = EINVAL;
    return false;
  }
  header.dir_bits = std::max(gdbm_layout::MinDirBits(block_size), layout.depth());
  // At most 2^30 bytes (kMaxDirBits): reckoned in 64 bits all the same.
  header.dir_size = static_cast<std::int32_t>(std::int64_t{8} << header.dir_bits);
  header.dir = block_size;
  const std::int64_t data_at = AlignUp(header.dir + header.dir_size, block_size);
  std::int64_t data_end = data_at;
  for (const StoredRecords::Record& k : kept) data_end += std::int64_t{k.key_size} + k.value_size;
  const std::int64_t buckets_at = AlignUp(data_end, block_size);
  const auto leaves = static_cast<std::int64_t>(layout.leaves().size());
  header.next_block = buckets_at + leaves * block_size;

  // Each directory entry names the bucket whose prefix it starts with.
  std::vector<std::int64_t> dir(header.DirEntries());
  for (std::size_t b = 0; b < layout.leaves().size(); ++b) {
    const Leaf& leaf = layout.leaves()[b];
    const int spread = header.dir_bits - leaf.bits;
    const std::size_t first = std::size_t{leaf.prefix} << spread;
    std::fill_n(dir.begin() + first, std::size_t{1} << spread,
                buckets_at + static_cast<std::int64_t>(b) * block_size);
  }

  if (!SetFileSize(fd, header.next_block)) return false;
  Output out(fd);
  bool ok = out.Put(gdbm_layout::HeaderBlock(header)) &&
            out.Put(reinterpret_cast<const char*>(dir.data()), dir.size() * sizeof dir[0]) &&
            out.Zeros(data_at - header.dir - header.dir_size) &&
            CopyRecords(source_fd, kept, data_at, out) && out.Zeros(buckets_at - data_end);
  for (const Leaf& leaf : layout.leaves()) {
    if (!ok) break;
    ok = out.Put(gdbm_layout::BucketBlock(LeafBucket(leaf, layout, kept), header));
  }
  return ok && out.Flush();
}

}  // namespace dova
