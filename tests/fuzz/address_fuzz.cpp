// E-mail addresses and addresses with port taken out of any line.
#include <cstdint>
#include <string>
#include <string_view>

#include "envelope.h"
#include "fuzz_check.h"
#include "netlist.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);

  if (const auto address = dova::ExtractAddress(line)) {
    // The address is a view into the line, not a copy, so its bounds must lie within the line's
    // own bytes.
    FUZZ_CHECK(address->data() >= line.data() &&
               address->data() + address->size() <= line.data() + line.size());
    const size_t at = address->rfind('@');
    // At least two characters must follow the last '@': "a@bc" has size 4 and the '@' at 1, which
    // leaves exactly 3.
    FUZZ_CHECK(at != std::string_view::npos && address->size() - at >= 3);
    const std::string stripped = dova::StripDetail(*address);
    FUZZ_CHECK(stripped.size() <= address->size());
    // Stripping may shorten only what precedes the last '@'; the domain must come through byte for
    // byte.
    FUZZ_CHECK(stripped.substr(stripped.rfind('@')) == address->substr(at));
  }

  if (const auto parsed = dova::ParseAddressWithPort(line)) {
    FUZZ_CHECK(parsed->address.size() <= 254);
    FUZZ_CHECK(line.find(parsed->address) != std::string_view::npos);
    FUZZ_CHECK(dova::ParseNumericAddress(parsed->address, dova::Family::kIpv4First));
  }
  return 0;
}
