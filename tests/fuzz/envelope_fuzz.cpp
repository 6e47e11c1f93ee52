// Message heads of any bytes: the envelope that comes out is consistent.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "envelope.h"
#include "file_handle.h"
#include "fuzz_check.h"
#include "settings.h"

namespace {

// Built on the first call and kept for the life of the process, so every input is parsed with the
// same mnet and the settings lines are applied just once.
const dova::Settings& GroupingSettings() {
  static const dova::Settings settings = [] {
    dova::Settings s;
    dova::ApplySettingsLine(s, "mnet = 0.0.0.0,0.0.0.0,255.255.255.240");
    dova::ApplySettingsLine(s, "mnet = ::,::,ffff:ffff:ffff:ffff::");
    return s;
  }();
  return settings;
}

// Where the first line starting with "<<MAIL-DATA>>" (any case) ends.
size_t AfterMailDataLine(const std::string& text) {
  constexpr std::string_view kMarker = "<<mail-data>>";
  // Needs text that is empty or ends in a newline, which the caller checks first: the last find
  // then gives size() - 1 and start becomes size(). Without that newline npos + 1 would wrap to 0
  // and the scan would begin again.
  for (size_t start = 0; start < text.size(); start = text.find('\n', start) + 1) {
    size_t i = 0;
    while (i < kMarker.size() && start + i < text.size() &&
           std::tolower(static_cast<unsigned char>(text[start + i])) == kMarker[i])
      ++i;
    if (i == kMarker.size()) return text.find('\n', start) + 1;
  }
  return std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  // The stream reads from the buffer of bytes in place, so bytes is declared first and outlives
  // it.
  dova::FileHandle file(fmemopen(bytes.data(), bytes.size(), "r"));
  if (!file) return 0;
  dova::StreamSource source(file.get());
  const auto text = dova::ReadEnvelopeText(source);
  FUZZ_CHECK(text);
  FUZZ_CHECK(text->empty() || text->back() == '\n');
  FUZZ_CHECK(text->find("\n\n") == std::string::npos && text->find('\0') == std::string::npos);
  // Reading stops after the line that starts the message data.
  const size_t after = AfterMailDataLine(*text);
  FUZZ_CHECK(after == std::string::npos || after == text->size());

  dova::Envelope envelope;
  dova::ParseEnvelopeText(*text, GroupingSettings().mnet, envelope);
  // The remote, key and local addresses are set together or not at all.
  FUZZ_CHECK(envelope.remote_address.has_value() == envelope.key_address.has_value());
  FUZZ_CHECK(envelope.remote_address.has_value() == envelope.local_address.has_value());
  if (envelope.remote_address) FUZZ_CHECK(envelope.remote_address->size() <= 254);
  // The word "null" is the one sender allowed without an '@'.
  FUZZ_CHECK(envelope.sender == "null" || envelope.sender.find('@') != std::string::npos);
  for (const auto& recipient : envelope.recipients)
    FUZZ_CHECK(recipient.find('@') != std::string::npos &&
               recipient.find('\n') == std::string::npos);

  // Parsing the head as it stands, without reading, never fails either.
  dova::Envelope direct;
  // Unlike text, bytes may hold NULs, blank lines or an unfinished last line.
  dova::ParseEnvelopeText(bytes, GroupingSettings().mnet, direct);
  return 0;
}
