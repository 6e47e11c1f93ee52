#pragma once

#include <windows.h>

#include <string>
#include <vector>

// Looks at the console's window from another process, as a user's tools
// would: its list views, buttons and pop-up menus.
namespace remote {

// The top-level window with exactly this caption, or null.
HWND FindConsole();
// That window of one process, shown or hidden, or null.
HWND FindConsole(DWORD dwProcessId);
// How many top-level windows carry the console's caption.
int CountConsoles();
// The texts of a list view's rows, top first.
std::vector<std::string> ListTexts(HWND hList);
// The image index of one row, as the list view draws it.
int ListImage(HWND hList, int nRow);
// The pop-up menu window that hOwner's process has open, or null. (Its
// items cannot be read from here: menus belong to their process.)
HWND OpenMenu(HWND hOwner);
// Whether any program shows a pop-up menu.
bool AnyMenuOpen();
// Whether the thread of hWnd has left its menu loop: a menu's window goes
// before the loop ends, and until it has ended the thread keeps the mouse.
bool MenuTrackingEnded(HWND hWnd);
// A point of the bare desktop, no window over it, as far from hAwayFrom as
// the screen allows.
POINT EmptyDesktopPoint(HWND hAwayFrom);
// The middle of item nItem of an open menu of nItems equal-height items.
POINT MenuItemPoint(HWND hMenuWindow, int nItem, int nItems);
// Closes hOwner's open pop-up menu; true when one was open.
bool CloseMenu(HWND hOwner);
// A visible top-level window of the process, or null.
HWND ShownWindowOf(DWORD dwProcessId);
// A message box that hWindow's process shows: a visible top-level dialog
// of that process other than hWindow, or null.
HWND FindMessageBox(HWND hWindow);
// A window's text (a top-level window's caption).
std::string WindowText(HWND hWnd);
// The texts of a window's children, in their order.
std::vector<std::string> ChildTexts(HWND hWnd);

}  // namespace remote
