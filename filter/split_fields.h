#pragma once

#include <string_view>
#include <vector>

namespace dova {

// The non-empty fields of `text` between `separator`s; a run of separators
// separates like one.
std::vector<std::string_view> SplitFields(std::string_view text, char separator);

}  // namespace dova
