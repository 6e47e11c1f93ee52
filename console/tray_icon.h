#pragma once

#include <windows.h>
#include <shellapi.h>

#include <cstddef>

class CSvcdeckDlg;

// The notification-area call, replaceable so that tests can watch the
// add, change and delete requests and make them fail.
using ShellNotifyFn = BOOL(WINAPI*)(DWORD dwMessage, PNOTIFYICONDATAA pData);

// The message the taskbar broadcasts to every top-level window when it has
// been created anew, after a crash or a restart: registered by name.
UINT TaskbarCreatedMessage();

// Copies src into dest (nSize bytes) cut to nSize - 1 bytes, never
// splitting a double-byte character of the system's code page.
void CopyTipText(char* pszDest, std::size_t nSize, const char* pszSource);

// One icon in the notification area for a window, with its tip, and the
// pop-up menu its mouse messages open.
class CTrayIcon {
 public:
  // nId is the icon's identifier, which is also the menu resource and the
  // string resource of the first tip. No icon is shown yet.
  explicit CTrayIcon(UINT nId, ShellNotifyFn notify = Shell_NotifyIconA);
  // Takes the icon out of the notification area if it is there.
  virtual ~CTrayIcon();
  CTrayIcon(const CTrayIcon&) = delete;
  CTrayIcon& operator=(const CTrayIcon&) = delete;

  // Adds (first time, or after a failed request), changes or, with a null
  // icon, removes the icon. A null tip keeps the previous one. Returns the
  // request's result, or true when there was nothing to do.
  bool UpdateIcon(HICON hIcon, const char* pszTip);

  // Puts the icon into a notification area that has started anew and so
  // holds none, with this picture and tip. A failed add leaves the icon
  // counted as shown if it was: an area that kept it (the message came
  // without a restart) refuses a second add but takes the next change,
  // and an area that lost it fails that change, after which the next
  // update adds it. Returns the request's result.
  bool AddAnew(HICON hIcon, const char* pszTip);

  // Answers the callback message: a right-button release opens the menu,
  // a left double click toggles the window. 1 when handled, else 0.
  virtual LRESULT OnTrayNotify(WPARAM wParam, LPARAM lParam, CSvcdeckDlg* pWindow);

  // The record passed to the notification area; it also remembers the
  // icon, the tip, the window and the callback message. hIcon is set
  // exactly while the icon is shown.
  NOTIFYICONDATAA m_notifyData;

 private:
  void ShowMenu(HMENU hPopup, CSvcdeckDlg* pWindow);
  // Takes the tip (null keeps the last one), adds the flags of what the
  // record holds to uFlags and makes the request.
  bool Send(DWORD dwRequest, const char* pszTip);

  ShellNotifyFn m_notify;
};
