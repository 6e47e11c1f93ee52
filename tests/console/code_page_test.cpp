#include "relocation/code_page.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// 0x81 opens a double-byte character of code page 936, and 0x5C, the
// backslash, may be its second byte.
TEST(FindLastSeparator, SkipsTheTrailBytesOfDoubleByteCharacters) {
  const std::size_t npos = std::string::npos;
  const struct {
    std::string text;
    const char* separators;
    std::size_t last;
  } cases[] = {
      {"C:\\Mail\\bin\\Svcdeck.exe", "\\", 11},
      {"C:/Mail\\bin/Svcdeck.exe", "\\/", 11},
      {"C:/Mail\\bin/Svcdeck.exe", "\\", 7},
      {"Svcdeck.exe", "\\/", npos},
      {"", "\\", npos},
      {"C:\\\x81\\", "\\", 2},     // the last backslash is a trail byte
      {"C:\\\x81\\\\x", "\\", 5},  // a real one after the character
      {"C:\\x\x81", "\\", 2},      // a lead byte at the end stands alone
  };
  for (const auto& c : cases) EXPECT_EQ(FindLastSeparator(c.text, c.separators), c.last) << c.text;
}

}  // namespace
