/*
 * Lets gdbm files written with another offset size, alignment or byte order be read as native
 * ones. ReadHeader finds the format from the magic number and the slot count and converts the
 * header's numbers; DirEntry and BucketImage then use that format for directory entries and
 * buckets. Places works out where each field lies, and Number does the byte swapping. These
 * readers do not check bounds, so callers must pass directories and buckets as long as the header
 * implies. MakeNumsync instead rewrites a native header block in place.
 */
#include "gdbm_formats.h"

#include <algorithm>
#include <bit>
#include <iterator>
#include <cstring>

namespace dova::gdbm_formats {
namespace {

using gdbm_layout::Header;

// Magic numbers of the headers of 32-bit offsets, plain and numsync (those
// of 64-bit offsets are gdbm_layout's).
constexpr std::uint32_t kMagic32 = 0x13579acdu;
constexpr std::uint32_t kNumsyncMagic32 = 0x13579ad0u;

std::size_t Align(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

// Where the fields of gdbm's structures lie in a format: the header's,
// those of an entry of a free-space table and those of a bucket and its
// slots, as a C compiler lays the structures out.
struct Places {
  // Members are initialised in the order of their declaration and build on earlier ones, so that
  // order must stay. Offsets of 8 bytes aligned to 8 give next_block 32, fields 40, av_entry 16
  // and slot 24; aligned to 4, av_entry shrinks to 12. Offsets of 4 bytes give next_block 28,
  // fields 32, av_entry 8 and slot 20.
  explicit Places(const Format& f)
      : off(f.offset_size),
        align(std::max<std::size_t>(4, f.offset_align)),
        next_block(Align(24 + off, f.offset_align)),
        fields(next_block + off),
        av_address(Align(4, f.offset_align)),
        av_entry(Align(av_address + off, align)),
        bucket_avail(Align(4, align)),
        bucket_bits(bucket_avail + gdbm_layout::kBucketAvail * av_entry),
        bucket_table(Align(bucket_bits + 8, align)),
        slot(Align(16 + off, align)) {}
  // gdbm's count of slots in a bucket of `bucket_size` bytes.
  std::int32_t Elems(std::int32_t bucket_size) const {
    // bucket_table + slot is a bucket with one slot; what remains is divided into further ones.
    // With slots of 24 bytes, 60 bytes from bucket_table on give (60 - 24) / 24 + 1 = 2.
    return static_cast<std::int32_t>(
               (bucket_size - static_cast<std::int32_t>(bucket_table + slot)) /
               static_cast<std::int32_t>(slot)) +
           1;
  }
  std::size_t off, align, next_block, fields, av_address, av_entry, bucket_avail, bucket_bits,
      bucket_table, slot;
};

template <typename T>
T Number(std::string_view bytes, std::size_t at, bool swapped) {
  char raw[sizeof(T)];
  std::memcpy(raw, bytes.data() + at, sizeof raw);
  if (swapped) std::reverse(std::begin(raw), std::end(raw));
  T value;
  std::memcpy(&value, raw, sizeof value);
  return value;
}

std::int32_t Int(std::string_view bytes, std::size_t at, const Format& f) {
  return Number<std::int32_t>(bytes, at, f.swapped);
}

std::int64_t Offset(std::string_view bytes, std::size_t at, const Format& f) {
  return f.offset_size == 4 ? Number<std::int32_t>(bytes, at, f.swapped)
                            : Number<std::int64_t>(bytes, at, f.swapped);
}

template <typename T>
void Put(std::string& bytes, std::size_t at, T value) {
  std::memcpy(bytes.data() + at, &value, sizeof value);
}

// The format a header's magic number and bucket shape say, if any.
std::optional<Format> FormatOf(std::string_view block, bool& numsync) {
  const auto raw = Number<std::uint32_t>(block, 0, false);
  // Native byte order is tried first. numsync is set on each pass, so it belongs to the format
  // returned.
  for (const bool swapped : {false, true}) {
    const auto magic = swapped ? Number<std::uint32_t>(block, 0, true) : raw;
    numsync = magic == gdbm_layout::kNumsyncMagic || magic == kNumsyncMagic32;
    if (magic == kMagic32 || magic == kNumsyncMagic32) return Format{4, 4, swapped};
    if (magic != gdbm_layout::kMagic && magic != gdbm_layout::kNumsyncMagic) continue;
    // 64-bit offsets: aligned as on x86_64 or as on i386, which the
    // header's slot count tells apart.
    for (const std::int32_t align : {8, 4}) {
      const Format f{8, align, swapped};
      const Places p(f);
      // Alignment to 8 is tried first and wins if both fit the slot count. A count that fits
      // neither leaves the file without a format.
      if (Int(block, 20 + p.off, f) == p.Elems(Int(block, 16 + p.off, f))) return f;
    }
  }
  return std::nullopt;
}

// The checks gdbm makes of a header before it uses a file.
bool Usable(const Header& h, const Format& f, const Places& p, std::int64_t file_size) {
  // The first block must have room for the header, any numsync fields, and a free-space table of a
  // 16-byte head and one entry.
  const std::size_t head = p.fields + (h.numsync ? gdbm_layout::kNumsyncFields : 0);
  if (h.block_size <= 0 || static_cast<std::size_t>(h.block_size) < head + 16 + p.av_entry ||
      h.block_size > file_size || h.bucket_size > file_size ||
      h.bucket_size <= static_cast<std::int32_t>(p.bucket_table + p.slot))
    return false;
  if (h.dir_bits < 3 || h.dir_bits > gdbm_layout::kHashBits - 3) return false;
  const std::int64_t raw_dir_size = std::int64_t{f.offset_size} << h.dir_bits;
  return h.dir >= h.block_size && h.dir <= file_size && file_size - h.dir >= raw_dir_size &&
         raw_dir_size >= h.block_size && h.bucket_elems == p.Elems(h.bucket_size);
}

// A native header that would be sound but for a directory beyond the end
// of the file: gdbm moves the directory to the file's end whenever it
// doubles it, so a file cut short loses it first.
std::optional<Header> DirectoryBeyondTheEnd(std::string_view block, std::int64_t file_size) {
  const std::optional<Header> fields = gdbm_layout::HeaderFields(block);
  if (!fields || fields->dir_size < 0 || fields->dir <= file_size - fields->dir_size)
    return std::nullopt;
  std::string moved(block);
  const std::int64_t first_block = fields->block_size;
  // ParseHeader refuses a directory past the end, so it is shown one right after the header block
  // and can judge the other fields; the real position is put back afterwards.
  std::memcpy(moved.data() + 8, &first_block, sizeof first_block);
  std::optional<Header> h = gdbm_layout::ParseHeader(moved, file_size);
  if (h) h->dir = fields->dir;
  return h;
}

}  // namespace

std::string Describe(const Format& format) {
  std::string name = format.offset_size == 4 ? "32-bit offsets" : "64-bit offsets";
  if (format.offset_size == 8 && format.offset_align == 4) name += " aligned to 4 bytes";
  const bool little = (std::endian::native == std::endian::little) != format.swapped;
  return name + (little ? ", little-endian" : ", big-endian");
}

std::optional<FileHeader> ReadHeader(std::string_view block, std::int64_t file_size) {
  if (block.size() < kHeaderBytes) return std::nullopt;
  bool numsync = false;
  const std::optional<Format> format = FormatOf(block, numsync);
  if (!format) return std::nullopt;
  FileHeader file;
  file.format = *format;
  if (*format == kNative) {
    std::optional<Header> h = gdbm_layout::ParseHeader(block, file_size);
    if (!h) {
      h = DirectoryBeyondTheEnd(block, file_size);
      file.directory_lost = h.has_value();
    }
    if (!h) return std::nullopt;
    file.header = *h;
  } else {
    const Format& f = *format;
    const Places p(f);
    Header& h = file.header;
    h.block_size = Int(block, 4, f);
    h.dir = Offset(block, 8, f);
    h.dir_bits = Int(block, 12 + p.off, f);
    h.bucket_size = Int(block, 16 + p.off, f);
    h.bucket_elems = Int(block, 20 + p.off, f);
    h.next_block = Offset(block, p.next_block, f);
    h.numsync = numsync;
    // The shift count is masked because dir_bits is still unchecked here; Usable then refuses one
    // out of range.
    if (Int(block, 8 + p.off, f) != std::int64_t{f.offset_size} << (h.dir_bits & 31) ||
        !Usable(h, f, p, file_size))
      return std::nullopt;
    // With dir_bits 10 and 4-byte offsets the file holds 4096 bytes of directory, yet dir_size
    // says 8192; the length in the file follows from offset_size.
    h.dir_size = 8 << h.dir_bits;  // as many entries as the native directory would hold
  }
  if (numsync) {
    // The numsync fields start right behind next_block, at 40 for 8-byte offsets and at 32 for
    // 4-byte ones.
    const std::size_t ext = Places(*format).fields;
    file.numsync_version = static_cast<std::uint32_t>(Int(block, ext, *format));
    file.numsync = static_cast<std::uint32_t>(Int(block, ext + 4, *format));
  }
  return file;
}

std::int32_t UnsignedByteHash(std::string_view key) {
  std::uint32_t value = 0x238F13AFu * static_cast<std::uint32_t>(key.size());
  for (std::size_t i = 0; i < key.size(); ++i) {
    // Bytes count as unsigned: e9 adds 233 where a signed char would add -23, so such keys hash
    // differently. The shifts run 0, 5, 10, 15, 20, then 1; an empty key gives 12345.
    const auto byte = static_cast<std::uint32_t>(static_cast<unsigned char>(key[i]));
    value = (value + (byte << (static_cast<std::uint32_t>(i) * 5 % 24))) & 0x7FFFFFFFu;
  }
  return static_cast<std::int32_t>((1103515243u * value + 12345u) & 0x7FFFFFFFu);
}

std::int64_t DirEntry(std::string_view dir, std::size_t i, const Format& format) {
  return Offset(dir, i * static_cast<std::size_t>(format.offset_size), format);
}

gdbm_layout::Header ImageHeader(const FileHeader& file) {
  Header h = file.header;
  // The image has native slots, so its size follows from the slot count and not from the bucket
  // size in the file.
  h.bucket_size = static_cast<std::int32_t>(gdbm_layout::kBucketHead +
                                            std::size_t(h.bucket_elems) * gdbm_layout::kSlot);
  return h;
}

std::string BucketImage(std::string_view bytes, const FileHeader& file) {
  namespace L = gdbm_layout;
  const Format& f = file.format;
  const Places p(f);
  const std::int32_t elems = file.header.bucket_elems;
  // Starts zeroed; of the bucket's free-space table the count is carried over, while its entries
  // stay zero.
  std::string image(static_cast<std::size_t>(ImageHeader(file).bucket_size), '\0');
  Put<std::int32_t>(image, L::kBucketAvCountAt, Int(bytes, 0, f));
  Put<std::int32_t>(image, L::kBucketBitsAt, Int(bytes, p.bucket_bits, f));
  Put<std::int32_t>(image, L::kBucketCountAt, Int(bytes, p.bucket_bits + 4, f));
  for (std::int32_t i = 0; i < elems; ++i) {
    const std::size_t from = p.bucket_table + std::size_t(i) * p.slot;
    const std::size_t to = L::kBucketHead + std::size_t(i) * L::kSlot;
    Put<std::int32_t>(image, to + L::kSlotHashAt, Int(bytes, from, f));
    // The key's first bytes are characters, not a number, so they are copied without swapping.
    std::memcpy(image.data() + to + L::kSlotKeyStartAt, bytes.data() + from + 4, L::kKeyStart);
    Put<std::int64_t>(image, to + L::kSlotDataAt, Offset(bytes, from + 8, f));
    Put<std::int32_t>(image, to + L::kSlotKeySizeAt, Int(bytes, from + 8 + p.off, f));
    Put<std::int32_t>(image, to + L::kSlotValueSizeAt, Int(bytes, from + 12 + p.off, f));
  }
  return image;
}

void MakeNumsync(std::string& block, const FileHeader& file) {
  namespace L = gdbm_layout;
  const std::size_t avail = L::kHeaderFields + L::kNumsyncFields;
  // The numsync fields push the free-space table back, so everything behind the header fields is
  // cleared and the table starts again empty. The fields before it, next_block included, stay,
  // except for the magic number.
  std::memset(block.data() + L::kHeaderFields, 0, block.size() - L::kHeaderFields);
  Put<std::uint32_t>(block, 0, L::kNumsyncMagic);
  Put<std::uint32_t>(block, L::kHeaderFields, file.numsync_version);
  Put<std::uint32_t>(block, L::kHeaderFields + 4, file.numsync);
  Put<std::int32_t>(
      block, avail,
      static_cast<std::int32_t>((block.size() - avail - L::kAvailHead) / L::kAvailEntry));
}

}  // namespace dova::gdbm_formats
