#pragma once

#include <windows.h>

#include <functional>
#include <string>

// Shows one of the console's messages and returns when it is dismissed.
using AlertFn = std::function<void(const std::string& strText)>;

// The console's message box: modal to hOwner, which it disables meanwhile
// (shown or hidden, in front or not), captioned with the program's name,
// with one OK button and the given icon (0 for none).
void ShowMessageBox(HWND hOwner, const std::string& strText, UINT nIcon);
