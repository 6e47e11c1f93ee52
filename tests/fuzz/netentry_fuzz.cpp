// Network entries and remote addresses of any text: an entry that is
// accepted holds addresses of one family, and every client in it matches.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "netlist.h"
#include "settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  dova::Settings settings;
  // The list starts empty, so front() below is the entry made from this text; the fixed entries
  // further down must stay after these checks.
  if (dova::AddExemptNet(settings, text)) {
    const dova::ExemptNet& net = settings.xnet.front();
    FUZZ_CHECK(net.network.family() == net.mask.family());
    FUZZ_CHECK(dova::Matches(net.network, net.network, net.mask));
  }
  if (dova::AddGroupingNet(settings, text)) {
    const dova::GroupingNet& net = settings.mnet.front();
    FUZZ_CHECK(net.network.family() == net.mask.family());
    FUZZ_CHECK(net.network.family() == net.key_mask.family());
    FUZZ_CHECK(dova::Matches(net.network, net.network, net.mask));
  }
  // These give both lookups something to search even when the text was refused as an entry, with a
  // grouping net for each address family.
  dova::AddGroupingNet(settings, "0.0.0.0,0.0.0.0,255.255.0.0");
  dova::AddGroupingNet(settings, "::,::,ffff::");
  dova::AddExemptNet(settings, "192.0.2.0,255.255.255.0");
  const bool exempt = dova::IsExempt(settings.xnet, text);
  const std::string key = dova::KeyAddress(settings.mnet, text);
  // Text that is no numeric address must match no net and come back unchanged as its own key; when
  // it does parse, neither result is checked.
  if (!dova::ParseNumericAddress(text, dova::Family::kIpv4First)) {
    FUZZ_CHECK(!exempt);
    FUZZ_CHECK(key == text);
  }
  return 0;
}
