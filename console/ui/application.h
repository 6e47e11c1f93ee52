#pragma once

#include <windows.h>

#include <string>

#include "command_target.h"
#include "modal_dialog.h"

// The program's application object: start-up, the main window, and the
// commands that no window handles (exit and help).
class CApplication : public CCommandTarget {
 public:
  // The program's own numbers of its exit and help commands.
  CApplication(UINT nExitCommand, UINT nHelpCommand)
      : m_nExitCommand(nExitCommand), m_nHelpCommand(nHelpCommand) {}
  virtual ~CApplication() = default;
  CApplication(const CApplication&) = delete;
  CApplication& operator=(const CApplication&) = delete;

  // The program's work; false ends the program without a message loop.
  virtual bool InitInstance() = 0;

  // Exit closes the main window; help has no content of its own.
  bool OnCommand(UINT nId) override;

  // The program's name: its file name without folder and extension.
  static std::string ProgramName();

 protected:
  // What every program does before its first window.
  bool InitApplication();
  // Records the registry key under which settings would be kept; the
  // console keeps none, so nothing is ever written there.
  void SetRegistryKey(const char* pszKey) { m_strRegistryKey = pszKey; }

  CModalDialog* m_pMainWnd = nullptr;
  std::string m_strRegistryKey;

 private:
  UINT m_nExitCommand;
  UINT m_nHelpCommand;
};
