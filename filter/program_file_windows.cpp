#include <windows.h>

#include "program_file.h"

namespace dova {
namespace {

// The module's path as the system holds it, in UTF-16.
std::wstring ModulePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    // A path that filled the buffer may have been cut short.
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

}  // namespace

std::string OwnProgramFile() {
  const std::wstring wide = ModulePath();
  if (wide.empty()) return {};
  // The files are opened by their names in the ANSI code page. A folder
  // whose name that code page cannot spell would be reached by no such
  // name, so it counts as unknown rather than as a look-alike.
  const int wide_length = static_cast<int>(wide.size());
  BOOL lossy = FALSE;
  const int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), wide_length,
                                         nullptr, 0, nullptr, &lossy);
  if (length <= 0 || lossy) return {};
  std::string path(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), wide_length, path.data(), length,
                      nullptr, nullptr);
  return path;
}

}  // namespace dova
