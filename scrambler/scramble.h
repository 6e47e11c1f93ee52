#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pwscramble {

// The mail server reads scrambled passwords with this mask; the two must agree.
inline constexpr std::uint8_t kMask = 0x65;

// Each byte of `password` xor kMask, as two lower-case hex digits, in order.
// Any length: the result always holds 2 * password.size() digits.
std::string Scramble(std::string_view password);

}  // namespace pwscramble
