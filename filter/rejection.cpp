#include "rejection.h"

#include <cerrno>
#include <cstdio>

#include "diagnostics.h"
#include "file_handle.h"

namespace dova {

std::optional<std::string> RejectionPath(const std::optional<std::string>& rejection_file,
                                         const std::optional<std::string>& message_file) {
  if (rejection_file) return rejection_file;
  // The whole path, however long: a shortened one would name another file.
  if (message_file) return *message_file + ".rej";
  return std::nullopt;
}

bool WriteRejection(const std::string& rejmsg, const std::optional<std::string>& path) {
  if (!path) {
    std::fprintf(stdout, "%s\n", rejmsg.c_str());
    return std::fflush(stdout) == 0;
  }
  FileHandle file(std::fopen(path->c_str(), "w"));
  if (!file) {
    ReportOpenFailure(*path, errno);
    return false;
  }
  // A text the mail server never sees must not pass for a written one.
  if (std::fprintf(file.get(), "%s\n", rejmsg.c_str()) < 0 || std::fclose(file.release()) != 0) {
    ReportOpenFailure(*path, errno);
    return false;
  }
  return true;
}

}  // namespace dova
