#pragma once

#include <cstdint>
#include <string_view>

namespace dova {

// Reads a decimal integer the way atoi does: leading white space and a
// sign are accepted, reading stops at the first non-digit, no digits give
// 0. A value beyond 32 bits saturates instead of wrapping.
std::int32_t ParseDecimal(std::string_view text);

}  // namespace dova
