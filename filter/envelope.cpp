#include "envelope.h"

#include <new>

#include "line_reader.h"
#include "netlist.h"
#include "split_fields.h"

namespace dova {
namespace {

// The head is read in pieces of this many characters; the rest of a longer
// line counts as a further line.
constexpr size_t kLinePiece = 1022;
constexpr size_t kInitialHead = 4096;

// The line that ends the envelope: the message data follows it.
constexpr std::string_view kMailData = "<<MAIL-DATA>>";

constexpr std::string_view kAddressDelimiters(" \t\r\n,:;'\"<>@/\\", 14);

bool IsDelimiter(char c) { return kAddressDelimiters.find(c) != std::string_view::npos; }

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool StartsWithNoCase(std::string_view line, std::string_view prefix) {
  if (line.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (Lower(line[i]) != Lower(prefix[i])) return false;
  return true;
}

// "remote;local" or "any;remote;any;local", each as address with port.
void ParseAddressLine(std::string_view line, const GroupingNets& mnet, Envelope& envelope) {
  const auto fields = SplitFields(line, ';');
  std::optional<AddressWithPort> remote, local;
  if (fields.size() >= 2) {
    remote = ParseAddressWithPort(fields[0]);
    local = ParseAddressWithPort(fields[1]);
  }
  if ((!remote || !local) && fields.size() >= 4) {
    remote = ParseAddressWithPort(fields[1]);
    local = ParseAddressWithPort(fields[3]);
  }
  if (!remote || !local) return;
  SetRemoteAddress(envelope, mnet, std::move(remote->address));
  envelope.local_address = std::move(local->address);
}

}  // namespace

void SetRemoteAddress(Envelope& envelope, const GroupingNets& mnet, std::string address) {
  envelope.key_address = KeyAddress(mnet, address);
  envelope.remote_address = std::move(address);
}

std::optional<std::string> ReadEnvelopeText(ByteSource& input) {
  try {
    std::string text;
    text.reserve(kInitialHead);
    LineReader lines(input, kLinePiece);
    std::string piece;
    while (lines.Next(piece) && !piece.empty()) {
      // Grow by doubling, so a long head costs few copies.
      while (text.size() + piece.size() + 1 > text.capacity())
        text.reserve(2 * text.capacity() + 1);
      text += piece;
      text += '\n';
      // Nothing after this line is looked at, so the message data, however
      // large, is never read.
      if (StartsWithNoCase(piece, kMailData)) break;
    }
    if (input.Failed()) return std::nullopt;
    return text;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

void ParseEnvelopeText(std::string_view text, const GroupingNets& mnet, Envelope& envelope) {
  bool first = true;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (first) ParseAddressLine(line, mnet, envelope);
    first = false;

    if (StartsWithNoCase(line, kMailData)) return;
    const bool sender = StartsWithNoCase(line, "MAIL FROM:");
    if (!sender && !StartsWithNoCase(line, "RCPT TO:")) continue;
    const auto address = ExtractAddress(line);
    if (!address) continue;
    if (sender) envelope.sender = StripDetail(*address);
    else envelope.recipients.push_front(StripDetail(*address));
  }
}

std::optional<std::string_view> ExtractAddress(std::string_view line) {
  const size_t at = line.rfind('@');
  if (at == std::string_view::npos) return std::nullopt;
  // The characters right next to the at sign belong to the address
  // whatever they are; the rest runs to the nearest delimiter.
  size_t first = at == 0 ? 0 : at - 1;
  while (first > 0 && !IsDelimiter(line[first - 1])) --first;
  if (at + 1 >= line.size()) return std::nullopt;
  size_t last = at + 1;
  while (last + 1 < line.size() && !IsDelimiter(line[last + 1])) ++last;
  if (last - at < 2) return std::nullopt;
  return line.substr(first, last - first + 1);
}

std::string StripDetail(std::string_view address) {
  const size_t at = address.rfind('@');
  const size_t plus = address.find('+');
  if (at == std::string_view::npos || plus == std::string_view::npos || plus > at)
    return std::string(address);
  std::string stripped(address.substr(0, plus));
  stripped += address.substr(at);
  return stripped;
}

}  // namespace dova
