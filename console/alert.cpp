#include "alert.h"

#include "ui/application.h"

void ShowMessageBox(HWND hOwner, const std::string& strText, UINT nIcon) {
  // Every box takes its caption from the program's file name, so a renamed
  // program says the same name everywhere.
  MessageBoxA(hOwner, strText.c_str(), CApplication::ProgramName().c_str(), MB_OK | nIcon);
}
