/*
 * Turns the exit command into a WM_CLOSE for the main window, derives the program's name from its
 * path and registers the common controls' window classes.
 */
#include "application.h"

#include <commctrl.h>

#include "relocation/code_page.h"

bool CApplication::OnCommand(UINT nId) {
  if (nId == m_nExitCommand) {
    if (m_pMainWnd != nullptr && m_pMainWnd->GetSafeHwnd() != nullptr) {
      SendMessageA(m_pMainWnd->GetSafeHwnd(), WM_CLOSE, 0, 0);
    }
    // Exit counts as handled even with no window to close.
    return true;
  }
  return nId == m_nHelpCommand;
}

std::string CApplication::ProgramName() {
  char szPath[MAX_PATH + 1] = "";
  GetModuleFileNameA(nullptr, szPath, MAX_PATH);
  std::string strName = szPath;
  const std::size_t nFolderEnd = FindLastSeparator(strName, "\\/");
  if (nFolderEnd != std::string::npos) strName.erase(0, nFolderEnd + 1);
  std::size_t nDot = strName.rfind('.');
  // A leading dot starts no extension: ".deck" stays whole, while "deck.v2.exe" becomes "deck.v2".
  if (nDot != std::string::npos && nDot > 0) strName.resize(nDot);
  return strName;
}

bool CApplication::InitApplication() {
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_LISTVIEW_CLASSES | ICC_STANDARD_CLASSES};
  return InitCommonControlsEx(&controls) != FALSE;
}
