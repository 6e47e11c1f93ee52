#pragma once

#include <functional>
#include <string>

// What the relocation needs from its surroundings; tests stand in for both.
struct RelocationHooks {
  // Full path of the running program file, in the ANSI code page.
  std::function<std::string()> programPath;
  // Shows a message owned by the console window; returns when closed.
  std::function<void(const std::string& strText)> showMessage;
};

// Full path of this program file (GetModuleFileNameA on Windows; elsewhere
// the executable's path with its separators written as backslashes).
std::string CurrentProgramPath();

// The installation root: the program path cut at its last two backslashes,
// the remaining backslashes turned into slashes. Empty when the path is
// not at least two folders deep.
std::string InstallationRoot(const std::string& strProgramPath);

// Checks whether the installation has moved since "bin/qelmoMail.conf"
// recorded its root and, if so, rewrites the old root in the web
// applications' CGI folders, the filters folder and the root folder, then
// records the new root. A missing record is reported through showMessage.
void RelocateInstallation(const RelocationHooks& hooks);
