/*
 * Masks a password and writes it as hex digits.
 */
#include "scramble.h"

namespace pwscramble {

std::string Scramble(std::string_view password) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(password.size() * 2);
  for (char c : password) {
    // 'a' is 0x61; xor 0x65 gives 0x04, written as "04".
    const auto v = static_cast<std::uint8_t>(static_cast<std::uint8_t>(c) ^ kMask);
    out.push_back(kDigits[v >> 4]);
    out.push_back(kDigits[v & 0x0f]);
  }
  return out;
}

}  // namespace pwscramble
