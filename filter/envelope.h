#pragma once

#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "byte_source.h"
#include "netlist.h"

namespace dova {

// What a check run knows about one message.
struct Envelope {
  std::optional<std::string> remote_address;  // set together with key_address
  std::optional<std::string> key_address;
  std::optional<std::string> local_address;
  std::string sender = "null";
  std::deque<std::string> recipients;  // most recent first

  bool Complete() const { return remote_address && key_address && !recipients.empty(); }
};

// Sets the remote address and, from the grouping networks, its key address.
void SetRemoteAddress(Envelope& envelope, const GroupingNets& mnet, std::string address);

// The head of a message, every line ended by a single line feed: up to its
// first empty line, its "<<MAIL-DATA>>" line (kept) or its end. Nothing if
// memory runs out or the input cannot be read.
std::optional<std::string> ReadEnvelopeText(ByteSource& input);

// Fills the envelope from a message head: the address line, "MAIL FROM:"
// and "RCPT TO:" lines, up to "<<MAIL-DATA>>". Lines that yield nothing
// are skipped.
void ParseEnvelopeText(std::string_view text, const GroupingNets& mnet, Envelope& envelope);

// The e-mail address around the last at sign of `line`, if there is one.
std::optional<std::string_view> ExtractAddress(std::string_view line);

// "name+tag@domain" becomes "name@domain"; other addresses stay as they are.
std::string StripDetail(std::string_view address);

}  // namespace dova
