/*
 * Cuts a named field out of a comma-separated record text and turns such field texts into numbers.
 * Both parsers stop quietly at the first character that is no digit and yield nothing only when no
 * digit starts the number.
 */
#include "record_fields.h"

namespace dova {
namespace {

constexpr std::size_t kMaxFieldText = 1024;

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string_view SkipBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  return text;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::string> FieldText(std::string_view record, std::string_view name) {
  std::size_t at = 0;
  for (;;) {
    at = record.find(name, at);
    if (at == std::string_view::npos) return std::nullopt;
    std::size_t after = at + name.size();
    if (after < record.size() && record[after] == '=') {
      at = after + 1;
      break;
    }
    // Resumes one character on, since this occurrence of the name had no '=' behind it.
    ++at;
  }
  std::string text;
  for (std::size_t i = at; i < record.size() && record[i] != ','; ++i) {
    // Drops the backslash and keeps what follows, so "a\,b" reads as "a,b"; a backslash ending the
    // record stays.
    if (record[i] == '\\' && i + 1 < record.size()) ++i;
    text += record[i];
    if (text.size() >= kMaxFieldText) return std::nullopt;
  }
  return text;
}

std::optional<std::int64_t> ParseTimeField(std::string_view text) {
  text = SkipBlanks(text);
  // The prefix goes only if a hex digit follows: "0xg" keeps its 0 and reads as zero.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') &&
      HexDigit(text[2]) >= 0) {
    text.remove_prefix(2);
  }
  if (text.empty() || HexDigit(text.front()) < 0) return std::nullopt;
  std::uint32_t value = 0;
  for (; !text.empty() && HexDigit(text.front()) >= 0; text.remove_prefix(1)) {
    // From the ninth digit on, the oldest drop out: "123456789" gives 0x23456789.
    value = (value << 4) | static_cast<std::uint32_t>(HexDigit(text.front()));
  }
  return static_cast<std::int64_t>(value);
}

std::optional<std::int32_t> ParseCountField(std::string_view text) {
  text = SkipBlanks(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  std::uint32_t value = 0;  // wraps like the 32-bit field it fills
  for (; !text.empty() && text.front() >= '0' && text.front() <= '9'; text.remove_prefix(1)) {
    value = value * 10 + static_cast<std::uint32_t>(text.front() - '0');
  }
  // Negated while unsigned, so "-2147483648" needs no signed overflow.
  if (negative) value = 0u - value;
  return static_cast<std::int32_t>(value);
}

}  // namespace dova
