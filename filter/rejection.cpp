#include "rejection.h"

#include <cerrno>

#include "diagnostics.h"
#include "plain_file.h"

namespace dova {

std::optional<std::string> RejectionPath(const std::optional<std::string>& rejection_file,
                                         const std::optional<std::string>& message_file) {
  if (rejection_file) return rejection_file;
  // The whole path, however long: a shortened one would name another file.
  if (message_file) return *message_file + ".rej";
  return std::nullopt;
}

bool WriteRejection(const std::string& rejmsg, const std::optional<std::string>& path) {
  // The text as a C string: up to a zero byte, if it holds one.
  std::string line(rejmsg.c_str());
  line += '\n';
  if (!path) return WriteAll(kStandardOutput, line);
  PlainFile file = PlainFile::CreateForWriting(*path);
  // A text the mail server never sees must not pass for a written one.
  if (!file || !WriteAll(file.fd(), line) || !file.Close()) {
    ReportOpenFailure(*path, errno);
    return false;
  }
  return true;
}

}  // namespace dova
