#pragma once

#include <optional>
#include <string>

namespace dova {

// Where the rejection text of a rejected message goes: the --rejfile path,
// else the message file path with ".rej" appended, else standard output
// (an empty result).
std::optional<std::string> RejectionPath(const std::optional<std::string>& rejection_file,
                                         const std::optional<std::string>& message_file);

// Writes the rejection text `rejmsg` and a line end to `path` (created or
// truncated) or to standard output; false, with the open-failure line on
// standard error for a file, when it cannot be created or written.
bool WriteRejection(const std::string& rejmsg, const std::optional<std::string>& path);

}  // namespace dova
