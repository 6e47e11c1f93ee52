#include "store_mark.h"

#include <limits>

#include "number_text.h"

namespace dova {
namespace {

constexpr std::string_view kTag = "dova-store ";
constexpr std::size_t kStateWidth = 8;   // "changing", "whole" padded
constexpr std::size_t kMaxState = 15;    // longest state word read back
constexpr std::size_t kMaxIdWritten = 40;
constexpr std::size_t kMaxIdRead = 47;

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Reading a mark back goes by words and blanks, as it was always read: any
// run of blanks between the fields, the words cut at their widths.
class MarkReader {
 public:
  explicit MarkReader(std::string_view text) : text_(text) {}

  void SkipSpace() {
    while (!text_.empty() && IsSpace(text_.front())) text_.remove_prefix(1);
  }
  // The next word of at most `limit` characters, after any blanks.
  std::string_view Word(std::size_t limit) {
    SkipSpace();
    std::size_t n = 0;
    while (n < text_.size() && n < limit && !IsSpace(text_[n])) ++n;
    const std::string_view word = text_.substr(0, n);
    text_.remove_prefix(n);
    return word;
  }
  // `literal` after any blanks.
  bool Expect(std::string_view literal) {
    SkipSpace();
    if (text_.substr(0, literal.size()) != literal) return false;
    text_.remove_prefix(literal.size());
    return true;
  }
  // A signed decimal after any blanks, held at the limits of 64 bits.
  std::optional<std::int64_t> Number() {
    SkipSpace();
    bool negative = false;
    if (!text_.empty() && (text_.front() == '+' || text_.front() == '-')) {
      negative = text_.front() == '-';
      text_.remove_prefix(1);
    }
    if (text_.empty() || text_.front() < '0' || text_.front() > '9') return std::nullopt;
    constexpr std::uint64_t kMax = std::numeric_limits<std::int64_t>::max();
    const std::uint64_t limit = negative ? kMax + 1 : kMax;
    std::uint64_t value = 0;
    while (!text_.empty() && text_.front() >= '0' && text_.front() <= '9') {
      const auto digit = static_cast<std::uint64_t>(text_.front() - '0');
      value = value > (limit - digit) / 10 ? limit : value * 10 + digit;
      text_.remove_prefix(1);
    }
    if (negative) return value == kMax + 1 ? std::numeric_limits<std::int64_t>::min()
                                           : -static_cast<std::int64_t>(value);
    return static_cast<std::int64_t>(value);
  }

 private:
  std::string_view text_;
};

}  // namespace

std::string FormatStoreMark(const StoreMark& mark) {
  std::string text(kTag);
  text.reserve(kStoreMarkSize);
  const std::string_view state = mark.changing ? "changing" : "whole";
  text += state;
  text.append(kStateWidth - state.size(), ' ');
  text += " boot=";
  AppendDecimal(text, mark.boot_started);
  text += " id=";
  const std::string_view id(mark.boot_id.c_str());  // up to a zero byte, as a C string
  text += id.substr(0, kMaxIdWritten);
  text.resize(kStoreMarkSize - 1, ' ');
  return text + '\n';
}

std::optional<StoreMark> ParseStoreMark(std::string_view text) {
  if (text.substr(0, kTag.size()) != kTag) return std::nullopt;
  std::string_view line = text.substr(kTag.size(), kStoreMarkSize);
  line = line.substr(0, line.find('\0'));
  MarkReader reader(line);
  const std::string_view word = reader.Word(kMaxState);
  if (word != "changing" && word != "whole") return std::nullopt;
  if (!reader.Expect("boot=")) return std::nullopt;
  const auto started = reader.Number();
  if (!started) return std::nullopt;
  const std::string_view id = reader.Expect("id=") ? reader.Word(kMaxIdRead) : "";
  return StoreMark{word == "changing", *started, std::string(id)};
}

}  // namespace dova
