#include "tray_icon.h"

#include <cstring>
#include <string>

#include "res/resource.h"
#include "svcdeck_dlg.h"

namespace {

// Loads a string resource of the program as code-page bytes.
std::string LoadText(UINT nId) {
  char szText[256] = "";
  LoadStringA(GetModuleHandleA(nullptr), nId, szText, sizeof szText);
  return szText;
}

void SetItemText(HMENU hPopup, UINT nCommand, UINT nStringId) {
  std::string strText = LoadText(nStringId);
  ModifyMenuA(hPopup, nCommand, MF_BYCOMMAND | MF_STRING, nCommand, strText.c_str());
}

// The record in the form with the balloon and identifier fields.
#ifdef NOTIFYICONDATAA_V3_SIZE
constexpr DWORD kRecordSize = NOTIFYICONDATAA_V3_SIZE;
#else
constexpr DWORD kRecordSize = sizeof(NOTIFYICONDATAA);
#endif

}  // namespace

UINT TaskbarCreatedMessage() {
  static const UINT nMessage = RegisterWindowMessageA("TaskbarCreated");
  return nMessage;
}

void CopyTipText(char* pszDest, std::size_t nSize, const char* pszSource) {
  if (nSize == 0) return;
  std::size_t nLimit = nSize - 1;
  std::size_t n = 0;
  while (pszSource[n] != '\0') {
    std::size_t nChar = 1;
    if (IsDBCSLeadByte(static_cast<BYTE>(pszSource[n])) && pszSource[n + 1] != '\0') nChar = 2;
    if (n + nChar > nLimit) break;  // a character that does not fit whole stays out
    n += nChar;
  }
  std::memcpy(pszDest, pszSource, n);
  pszDest[n] = '\0';
}

CTrayIcon::CTrayIcon(UINT nId, ShellNotifyFn notify) : m_notify(notify) {
  std::memset(&m_notifyData, 0, sizeof m_notifyData);
  m_notifyData.cbSize = kRecordSize;
  m_notifyData.uID = nId;
  CopyTipText(m_notifyData.szTip, sizeof m_notifyData.szTip, LoadText(nId).c_str());
}

CTrayIcon::~CTrayIcon() {
  m_notifyData.uFlags = 0;
  if (m_notifyData.hIcon == nullptr) return;
  Send(NIM_DELETE, nullptr);
  m_notifyData.hIcon = nullptr;
}

bool CTrayIcon::Send(DWORD dwRequest, const char* pszTip) {
  if (pszTip != nullptr) CopyTipText(m_notifyData.szTip, sizeof m_notifyData.szTip, pszTip);
  if (m_notifyData.szTip[0] != '\0') m_notifyData.uFlags |= NIF_TIP;
  if (m_notifyData.uCallbackMessage != 0 && m_notifyData.hWnd != nullptr) {
    m_notifyData.uFlags |= NIF_MESSAGE;
  }
  return m_notify(dwRequest, &m_notifyData) != FALSE;
}

bool CTrayIcon::UpdateIcon(HICON hIcon, const char* pszTip) {
  m_notifyData.uFlags = 0;
  DWORD dwRequest;
  if (hIcon != nullptr) {
    dwRequest = m_notifyData.hIcon != nullptr ? NIM_MODIFY : NIM_ADD;
    m_notifyData.hIcon = hIcon;
    m_notifyData.uFlags = NIF_ICON;
  } else {
    if (m_notifyData.hIcon == nullptr) return true;
    dwRequest = NIM_DELETE;
  }
  bool bDone = Send(dwRequest, pszTip);
  // Without an icon in the area, the next update adds it anew.
  if (dwRequest == NIM_DELETE || !bDone) m_notifyData.hIcon = nullptr;
  return bDone;
}

bool CTrayIcon::AddAnew(HICON hIcon, const char* pszTip) {
  if (hIcon == nullptr) return true;  // no picture, nothing to add
  const bool bWasShown = m_notifyData.hIcon != nullptr;
  m_notifyData.hIcon = hIcon;
  m_notifyData.uFlags = NIF_ICON;
  bool bDone = Send(NIM_ADD, pszTip);
  if (!bDone && !bWasShown) m_notifyData.hIcon = nullptr;
  return bDone;
}

LRESULT CTrayIcon::OnTrayNotify(WPARAM wParam, LPARAM lParam, CSvcdeckDlg* pWindow) {
  UINT nEvent = static_cast<UINT>(lParam);
  if (wParam != m_notifyData.uID || (nEvent != WM_RBUTTONUP && nEvent != WM_LBUTTONDBLCLK)) {
    return 0;
  }
  HMENU hMenu = LoadMenuA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(m_notifyData.uID));
  if (hMenu == nullptr) return 0;
  HMENU hPopup = GetSubMenu(hMenu, 0);
  if (hPopup != nullptr) {
    if (nEvent == WM_RBUTTONUP) {
      ShowMenu(hPopup, pWindow);
    } else {
      SendMessageA(m_notifyData.hWnd, WM_COMMAND, GetMenuItemID(hPopup, 0), 0);
    }
  }
  DestroyMenu(hMenu);
  return hPopup != nullptr ? 1 : 0;
}

void CTrayIcon::ShowMenu(HMENU hPopup, CSvcdeckDlg* pWindow) {
  // Texts say what is true now: the menu is loaded anew for each click.
  HWND hWnd = m_notifyData.hWnd;
  SetItemText(hPopup, ID_TOGGLE_CONSOLE,
              IsWindowVisible(hWnd) ? IDS_HIDE_CONSOLE : IDS_SHOW_CONSOLE);
  SetItemText(hPopup, ID_TOGGLE_MAIL,
              pWindow->m_mailService.QueryState() ? IDS_STOP_MAIL : IDS_START_MAIL);
  SetItemText(hPopup, ID_TOGGLE_WEB,
              pWindow->m_webService.QueryState() ? IDS_STOP_WEB : IDS_START_WEB);
  SetMenuDefaultItem(hPopup, 0, TRUE);
  POINT point{};
  GetCursorPos(&point);
  // A menu closes on Escape or a click elsewhere only while its window is
  // the foreground window, even a hidden one.
  SetForegroundWindow(hWnd);
  TrackPopupMenu(hPopup, 0, point.x, point.y, 0, hWnd, nullptr);
  // The message makes the system switch to this window's task, so that the
  // next right click opens the menu instead of closing it at once.
  PostMessageA(hWnd, WM_NULL, 0, 0);
}
