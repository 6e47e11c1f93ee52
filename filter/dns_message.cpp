/*
 * Builds the bytes of a DNS query and reads those of a reply; sending and receiving are left to
 * the caller. FormatDnsQuery writes a twelve-byte header and one question, and ParseDnsReply walks
 * header, questions and answers in wire order through a Reader. Since a failed Reader stays
 * failed, several reads may go by before ok() is looked at, but an answer is returned only after
 * that check.
 */
#include "dns_message.h"

#include <cstring>

#include "netlist.h"

namespace dova {
namespace {

constexpr std::uint16_t kRecursionDesired = 0x0100;
constexpr std::uint16_t kClassInternet = 1;
constexpr int kNoSuchName = 3;

void PutShort(std::string& out, std::uint16_t value) {
  out.push_back(static_cast<char>(value >> 8));
  out.push_back(static_cast<char>(value & 0xff));
}

// Reads the bytes of a reply front to back; any read past the end makes
// it fail, and it stays failed.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}
  bool ok() const { return ok_; }
  std::uint16_t Short() {
    if (!Have(2)) return 0;
    const auto high = static_cast<unsigned char>(bytes_[pos_]);
    const auto low = static_cast<unsigned char>(bytes_[pos_ + 1]);
    pos_ += 2;
    return static_cast<std::uint16_t>(high << 8 | low);
  }
  std::string_view Bytes(size_t count) {
    if (!Have(count)) return {};
    std::string_view taken = bytes_.substr(pos_, count);
    pos_ += count;
    return taken;
  }
  // Passes over a name: labels up to the root, or up to a pointer.
  void SkipName() {
    while (Have(1)) {
      const auto length = static_cast<unsigned char>(bytes_[pos_]);
      // A pointer is two bytes, such as c0 0c, and ends the name. It is not followed, so pointers
      // that form a circle cannot trap the loop.
      if ((length & 0xc0) == 0xc0) {
        Bytes(2);
        return;
      }
      if ((length & 0xc0) != 0) {
        ok_ = false;
        return;
      }
      Bytes(1 + length);
      if (length == 0) return;
    }
  }

 private:
  bool Have(size_t count) {
    ok_ = ok_ && bytes_.size() - pos_ >= count;
    return ok_;
  }
  std::string_view bytes_;
  size_t pos_ = 0;
  bool ok_ = true;
};

// The address in the platform's own numeric form.
std::string NumericText(std::string_view data) {
  NumericAddress address;
  address.storage.ss_family = data.size() == 4 ? AF_INET : AF_INET6;
  std::memcpy(address.bytes(), data.data(), data.size());
  return FormatNumericAddress(address);
}

}  // namespace

std::optional<std::string> FormatDnsQuery(std::uint16_t id, std::string_view name, DnsType type) {
  std::string query;
  PutShort(query, id);
  PutShort(query, kRecursionDesired);
  for (std::uint16_t count : {1, 0, 0, 0}) PutShort(query, count);
  if (!name.empty() && name.back() == '.') name.remove_suffix(1);
  // With the trailing dot gone, 253 characters plus the first length byte and the root byte make
  // the 255 bytes a name may take. A lone "." is empty by now and refused.
  if (name.empty() || name.size() > 253) return std::nullopt;
  while (true) {
    const size_t dot = name.find('.');
    const std::string_view label = name.substr(0, dot);
    if (label.empty() || label.size() > 63) return std::nullopt;
    // "mx.example.org" becomes 2 mx 7 example 3 org, and the root's 0 follows the loop.
    query.push_back(static_cast<char>(label.size()));
    query.append(label);
    if (dot == std::string_view::npos) break;
    name.remove_prefix(dot + 1);
  }
  query.push_back('\0');
  PutShort(query, static_cast<std::uint16_t>(type));
  PutShort(query, kClassInternet);
  return query;
}

std::optional<DnsAnswer> ParseDnsReply(std::string_view reply, std::uint16_t id, DnsType type) {
  Reader in(reply);
  if (in.Short() != id) return std::nullopt;
  const std::uint16_t flags = in.Short();
  const std::uint16_t questions = in.Short(), answers = in.Short();
  in.Bytes(4);  // authority and additional counts
  if (!in.ok() || (flags & 0x8000) == 0) return std::nullopt;
  DnsAnswer answer;
  const int code = flags & 0x000f;
  if (code == kNoSuchName) answer.outcome = DnsAnswer::Outcome::kNoSuchName;
  // Codes other than 0 and 3 keep the default kFailed; for any nonzero code the records are left
  // unread.
  if (code != 0) return answer;
  for (int i = 0; i < questions; ++i) {
    in.SkipName();
    in.Bytes(4);
  }
  const size_t size = type == DnsType::kA ? 4 : 16;
  for (int i = 0; i < answers && in.ok(); ++i) {
    in.SkipName();
    const std::uint16_t record_type = in.Short(), record_class = in.Short();
    in.Bytes(4);  // time to live
    const std::string_view data = in.Bytes(in.Short());
    // Other records, such as the CNAME ahead of an alias's addresses, are passed over. If none
    // matches, the outcome is still kAddresses, with an empty list.
    if (in.ok() && record_type == static_cast<std::uint16_t>(type) &&
        record_class == kClassInternet && data.size() == size)
      answer.addresses.push_back(NumericText(data));
  }
  // A reply that breaks off or holds a malformed name is dropped whole, addresses already read
  // included.
  if (!in.ok()) return std::nullopt;
  answer.outcome = DnsAnswer::Outcome::kAddresses;
  return answer;
}

}  // namespace dova
