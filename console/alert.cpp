#include "alert.h"

#include <windows.h>

void ShowAlert(const std::string& strText) {
  MessageBoxA(GetActiveWindow(), strText.c_str(), "Svcdeck", MB_OK | MB_ICONEXCLAMATION);
}
