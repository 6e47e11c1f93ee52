#pragma once

#include <functional>
#include <string>

// Shows one of the console's messages and returns when it is dismissed.
using AlertFn = std::function<void(const std::string& strText)>;

// The console's own box: owned by the calling thread's active window,
// captioned "Svcdeck", exclamation icon, one OK button.
void ShowAlert(const std::string& strText);
