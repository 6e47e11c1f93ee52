// Runs the relocation as the console does at start-up, from wherever this
// program file has been copied to; prints the message it would show and
// the root it derived.
#include <cstdio>
#include <string>

#include "relocation/relocate_installation.h"

int main() {
  RelocationHooks hooks;
  hooks.showMessage = [](const std::string& strText) {
    std::printf("message=%s\n", strText.c_str());
  };
  RelocateInstallation(hooks);
  std::printf("root=%s\n", InstallationRoot(CurrentProgramPath()).c_str());
  return 0;
}
