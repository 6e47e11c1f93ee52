#pragma once

#include <string>

namespace dova {

// Writes "PATH: reason" (or only the reason for an empty path) to standard
// error for a file that could not be opened, created or written.
void ReportOpenFailure(const std::string& path, int error);

}  // namespace dova
