#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dova {

// The mark a lock file keeps of how its database was left (see db_lock.h):
// one line, always of the same length, so that it is rewritten in place.
struct StoreMark {
  bool changing = false;
  std::int64_t boot_started = 0;  // when this run of the system started, seconds since 1970
  std::string boot_id;            // the system's own name for it, where it has one
};

inline constexpr std::size_t kStoreMarkSize = 96;

std::string FormatStoreMark(const StoreMark& mark);
// Nothing for an empty or foreign text.
std::optional<StoreMark> ParseStoreMark(std::string_view text);

}  // namespace dova
