#pragma once

#include <optional>
#include <string>

#include "settings.h"

namespace dova {

// Where the rejection text of a rejected message goes: the --rejfile path,
// else the message file path with ".rej" appended, else standard output
// (an empty result).
std::optional<std::string> RejectionPath(const std::optional<std::string>& rejection_file,
                                         const std::optional<std::string>& message_file);

// Writes the rejection text and a line end to `path` (created or
// truncated) or to standard output; -1 with the open-failure line on
// standard error when the file cannot be created or written.
int WriteRejection(const Settings& settings, const std::optional<std::string>& path);

}  // namespace dova
