// Settings files of any bytes: reading never fails once the file is open,
// and the texts it keeps carry no trailing blanks.
#include <cstdint>
#include <cstdio>
#include <string>

#include "file_handle.h"
#include "fuzz_check.h"
#include "settings.h"

namespace {

bool EndsWithBlank(const std::string& text) {
  if (text.empty()) return false;
  const char last = text.back();
  return last == ' ' || last == '\t' || last == '\r' || last == '\n';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  dova::Settings settings;
  const std::string text(reinterpret_cast<const char*>(data), size);
  dova::ApplySettingsLine(settings, text);

  dova::Settings from_file;
  dova::FileHandle file(fmemopen(const_cast<char*>(text.data()), text.size(), "r"));
  if (!file) return 0;
  dova::StreamSource source(file.get());
  FUZZ_CHECK(dova::ReadSettingsStream(from_file, source));
  FUZZ_CHECK(!EndsWithBlank(from_file.rejmsg) && !EndsWithBlank(from_file.root));
  // Values come from pieces of at most 510 characters.
  FUZZ_CHECK(from_file.rejmsg.size() <= 510 && from_file.root.size() <= 510);
  return 0;
}
