#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "gdbm_layout.h"

namespace dova::gdbm_formats {

// The other layouts of gdbm's file. gdbm writes its structures as the
// machine that built it holds them in memory, so a file's layout depends
// on that build: the size of a file offset (4 bytes where off_t has 32
// bits, as in 32-bit Windows builds), how an 8-byte offset is aligned
// (to 4 bytes on i386), and the byte order. A gdbm refuses the files of
// the other layouts; dova reads them all and writes its own
// (gdbm_layout.h) when it converts them.
struct Format {
  std::int32_t offset_size = 8;
  std::int32_t offset_align = 8;
  bool swapped = false;  // the other byte order than this machine's
  bool operator==(const Format&) const = default;
};
inline constexpr Format kNative{};

// How an administrator would name the format: "32-bit offsets, big-endian".
std::string Describe(const Format& format);

// Bytes at the start of a file that hold the fields of any header, the
// numsync extension included.
constexpr std::size_t kHeaderBytes = gdbm_layout::kHeaderFields + gdbm_layout::kNumsyncFields;

struct FileHeader {
  Format format;
  gdbm_layout::Header header;  // as numbers; bucket_elems as the file's buckets hold them
  std::uint32_t numsync_version = 0, numsync = 0;  // the numsync extension, if the header has it
  // The directory lies beyond the end of a file that was cut short: only
  // a salvaging read, which looks for the buckets, can use the header.
  bool directory_lost = false;
};
// The header of a file in any layout, if it describes a file gdbm could
// use; `block` holds kHeaderBytes bytes (or the whole file, if shorter).
std::optional<FileHeader> ReadHeader(std::string_view block, std::int64_t file_size);

// gdbm's hash of a key on a machine whose chars are unsigned (s390x,
// PowerPC, ARM): it differs from gdbm_layout::Hash for bytes above 0x7f.
std::int32_t UnsignedByteHash(std::string_view key);

// Directory entry `i` of the raw directory `dir`.
std::int64_t DirEntry(std::string_view dir, std::size_t i, const Format& format);

// The bucket in `bytes` (one bucket of `header`'s file, in `format`)
// laid out as this machine's gdbm lays it out: BucketImageSize(header)
// bytes, to be read with ImageHeader(header).
std::string BucketImage(std::string_view bytes, const FileHeader& file);
gdbm_layout::Header ImageHeader(const FileHeader& file);

// Turns the plain header block of a new native file into a numsync one
// with the extension's fields `file` had.
void MakeNumsync(std::string& block, const FileHeader& file);

}  // namespace dova::gdbm_formats
