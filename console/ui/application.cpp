#include "application.h"

#include <commctrl.h>

#include "res/resource.h"

bool CApplication::OnCommand(UINT nId) {
  if (nId == ID_APP_EXIT_COMMAND) {
    if (m_pMainWnd != nullptr && m_pMainWnd->GetSafeHwnd() != nullptr) {
      SendMessageA(m_pMainWnd->GetSafeHwnd(), WM_CLOSE, 0, 0);
    }
    return true;
  }
  return nId == ID_HELP_COMMAND;
}

std::string CApplication::ProgramName() {
  char szPath[MAX_PATH + 1] = "";
  GetModuleFileNameA(nullptr, szPath, MAX_PATH);
  std::string strName = szPath;
  // Backward scan for the folder: code-page aware, as 0x5C may be a
  // trailing byte of a double-byte character.
  std::size_t nStart = 0;
  for (const char* p = szPath; *p != '\0'; p = CharNextA(p)) {
    if (*p == '\\' || *p == '/') nStart = static_cast<std::size_t>(p - szPath) + 1;
  }
  strName = strName.substr(nStart);
  std::size_t nDot = strName.rfind('.');
  if (nDot != std::string::npos && nDot > 0) strName.resize(nDot);
  return strName;
}

bool CApplication::InitApplication() {
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_LISTVIEW_CLASSES | ICC_STANDARD_CLASSES};
  return InitCommonControlsEx(&controls) != FALSE;
}
