#include "svcdeck_app.h"

#include <windows.h>

#include "res/resource.h"
#include "svcdeck_dlg.h"

namespace {

// Taken by the first console of a logon and held until its process ends.
constexpr const char* kInstanceEventName = "qelmoMailConsole";
constexpr const char* kWindowCaption = "Qelmo控制台";

}  // namespace

CSvcdeckApp::CSvcdeckApp() : CApplication(ID_APP_EXIT_COMMAND, ID_HELP_COMMAND) {}

bool CSvcdeckApp::InitInstance() {
  // The handle stays open for the life of the process on purpose: the
  // name is the marker that a console runs.
  CreateEventA(nullptr, FALSE, TRUE, kInstanceEventName);
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    HWND hRunning = FindWindowA(nullptr, kWindowCaption);
    if (hRunning != nullptr) ShowWindow(hRunning, SW_SHOW);
    return false;
  }
  InitApplication();
  SetRegistryKey("应用程序向导生成的本地应用程序");
  {
    CSvcdeckDlg dialog;
    m_pMainWnd = &dialog;
    dialog.SetCommandOwner(this);
    dialog.DoModal();
    m_pMainWnd = nullptr;
  }
  return false;
}
