#pragma once

#include <charconv>
#include <cstdint>
#include <string>

namespace dova {

// Numbers written into record and mark texts. Formatted here rather than
// through the C library's printf, whose code and tables a short run would
// otherwise page in for a handful of digits.

// Lower-case hexadecimal, no prefix.
inline void AppendHex(std::string& text, std::uint32_t value) {
  char digits[8];
  const auto end = std::to_chars(digits, digits + sizeof digits, value, 16).ptr;
  text.append(digits, end);
}

// Decimal with a leading '-' when negative.
inline void AppendDecimal(std::string& text, std::int64_t value) {
  char digits[20];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  text.append(digits, end);
}

}  // namespace dova
