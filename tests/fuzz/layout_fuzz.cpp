// A file of any bytes taken for a gdbm file of any layout (gdbm_formats.h),
// as damage or another build of gdbm may leave it: a salvaging read never
// goes wrong, and what it reads, written anew as a compact file, reads back
// strictly as the same records. Input: the whole file.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "compact_file.h"
#include "fuzz_check.h"
#include "stored_records.h"

namespace {

using Records = std::map<std::string, std::string>;

// An unnamed file holding `size` bytes of `data`.
int FileOf(const char* name, const std::uint8_t* data, std::size_t size) {
  const int fd = memfd_create(name, 0);
  FUZZ_CHECK(fd >= 0);
  FUZZ_CHECK(size == 0 || pwrite(fd, data, size, 0) == static_cast<ssize_t>(size));
  return fd;
}

// Every record a read of `mode` finds, if the file could be read.
std::optional<Records> ReadRecords(int fd, dova::StoredRecords::Mode mode,
                                   std::optional<dova::StoredRecords>& found) {
  if (dova::StoredRecords::Locate(fd, mode, found) != dova::StoredRecords::Outcome::kRead)
    return std::nullopt;
  Records records;
  const auto outcome =
      found->ReadAll([&](std::size_t, std::string_view key, std::string_view value) {
        FUZZ_CHECK(records.emplace(key, value).second);
      });
  if (outcome != dova::StoredRecords::Outcome::kRead) return std::nullopt;
  return records;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const int fd = FileOf("layout", data, size);
  std::optional<dova::StoredRecords> found;
  const std::optional<Records> salvaged =
      ReadRecords(fd, dova::StoredRecords::Mode::kSalvage, found);
  if (salvaged) {
    for (const auto& [key, value] : *salvaged) FUZZ_CHECK(key.size() + value.size() <= size);
    std::vector<dova::StoredRecords::Record> kept = found->TakeKeptInFileOrder();
    FUZZ_CHECK(kept.size() == salvaged->size());
    const int copy = FileOf("copy", nullptr, 0);
    if (dova::WriteCompactFile(fd, kept, copy, 512)) {
      std::optional<dova::StoredRecords> again;
      const std::optional<Records> reread =
          ReadRecords(copy, dova::StoredRecords::Mode::kStrict, again);
      FUZZ_CHECK(reread && *reread == *salvaged);
    }
    close(copy);
  }
  close(fd);
  return 0;
}
