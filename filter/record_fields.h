#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dova {

// The text of field `name` in a record text "name=value,name=value...": the
// first place where the name is directly followed by '=', up to the next
// comma not escaped by a backslash. Nothing when the field is missing or
// its text is 1024 characters or longer.
std::optional<std::string> FieldText(std::string_view record, std::string_view name);

// A time field: leading blanks, an optional "0x", then at least one hex
// digit; the rest is ignored. Only the low 32 bits are kept, unsigned.
std::optional<std::int64_t> ParseTimeField(std::string_view text);

// A count field: leading blanks, an optional sign, then at least one
// decimal digit; the rest is ignored.
std::optional<std::int32_t> ParseCountField(std::string_view text);

}  // namespace dova
