#include "program_file.h"

#include "settings.h"

namespace dova {

std::string OwnProgramFolder(std::string_view started_as) {
  const std::string file = OwnProgramFile();
  const size_t last = file.rfind(kPathSeparator);
  // The file's own path is never cut short: a long folder must not turn
  // into the current folder, as dova's rule for the path it was started
  // with has it.
  if (last == std::string::npos) return ProgramFolder(started_as);
  return file.substr(0, last);
}

}  // namespace dova
