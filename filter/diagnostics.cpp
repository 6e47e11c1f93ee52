/*
 * Turns an errno value saved by the caller into one line of text through strerror.
 */
#include "diagnostics.h"

#include <cstdio>
#include <cstring>

namespace dova {

void ReportOpenFailure(const std::string& path, int error) {
  const char* reason = std::strerror(error);
  if (path.empty()) std::fprintf(stderr, "%s\n", reason);
  else std::fprintf(stderr, "%s: %s\n", path.c_str(), reason);
}

}  // namespace dova
