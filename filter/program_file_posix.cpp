#include <unistd.h>

#include "program_file.h"

namespace dova {

std::string OwnProgramFile() {
  // The kernel's link to the file it executed: links on the way (such as
  // a launcher's) are already resolved.
  std::string path(256, '\0');
  for (;;) {
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
    if (length < 0) return {};
    if (static_cast<size_t>(length) < path.size()) {
      path.resize(static_cast<size_t>(length));
      return path;
    }
    path.resize(path.size() * 2);
  }
}

}  // namespace dova
