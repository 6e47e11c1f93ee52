#pragma once

#include <string_view>

namespace dovadb {

// Whether `text` matches `pattern` as a whole: "*" stands for any run of
// bytes, "?" for one byte, and ASCII letters match either case, as triplet
// keys are stored in small letters.
bool GlobMatches(std::string_view pattern, std::string_view text);

}  // namespace dovadb
