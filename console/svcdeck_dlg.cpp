#include "svcdeck_dlg.h"

#include <iterator>
#include <utility>

#include "relocation/relocate_installation.h"
#include "res/resource.h"

// Entries are tried in this order.
const MessageMapEntry<CSvcdeckDlg> CSvcdeckDlg::kMessageMap[] = {
    MapMessage<CSvcdeckDlg>(WM_PAINT, &CSvcdeckDlg::OnPaint),
    MapMessage<CSvcdeckDlg>(WM_QUERYDRAGICON, &CSvcdeckDlg::OnQueryDragIcon),
    MapMessage<CSvcdeckDlg>(WM_TRAY_NOTIFY, &CSvcdeckDlg::OnTrayCallback),
    MapCommand<CSvcdeckDlg>(IDC_ACCEPT, &CSvcdeckDlg::OnAccept),
    MapMessage<CSvcdeckDlg>(WM_TIMER, &CSvcdeckDlg::OnTimer),
    MapCommand<CSvcdeckDlg>(ID_TOGGLE_MAIL, &CSvcdeckDlg::OnToggleMailService),
    MapCommand<CSvcdeckDlg>(ID_TOGGLE_CONSOLE, &CSvcdeckDlg::OnToggleConsole),
    MapMessage<CSvcdeckDlg>(WM_CLOSE, &CSvcdeckDlg::OnClose),
    MapMessage<CSvcdeckDlg>(WM_SYSCOMMAND, &CSvcdeckDlg::OnSysCommand),
    MapNotify<CSvcdeckDlg>(LVN_ITEMCHANGED, IDC_SERVICE_LIST,
                           &CSvcdeckDlg::OnServiceListItemChanged),
    MapCommand<CSvcdeckDlg>(IDC_START, &CSvcdeckDlg::OnStartService),
    MapCommand<CSvcdeckDlg>(IDC_STOP, &CSvcdeckDlg::OnStopService),
    MapCommand<CSvcdeckDlg>(IDC_RESTART, &CSvcdeckDlg::OnRestartService),
    MapNotify<CSvcdeckDlg>(LVN_GETDISPINFOA, IDC_SERVICE_LIST,
                           &CSvcdeckDlg::OnServiceListGetDispInfo),
    MapNotify<CSvcdeckDlg>(NM_DBLCLK, IDC_SERVICE_LIST, &CSvcdeckDlg::OnServiceListDblClk),
    MapCommand<CSvcdeckDlg>(IDC_HIDE, &CSvcdeckDlg::OnHide),
    MapCommand<CSvcdeckDlg>(IDC_SERVICES, &CSvcdeckDlg::OnOpenServices),
    MapCommand<CSvcdeckDlg>(ID_TOGGLE_WEB, &CSvcdeckDlg::OnToggleWebService),
    MapMessage<CSvcdeckDlg>(TaskbarCreatedMessage(), &CSvcdeckDlg::OnTaskbarCreated),
};

CSvcdeckDlg::CSvcdeckDlg(CServiceManager& manager, AlertFn alert, ShellNotifyFn notify,
                         AlertFn relocationMessage)
    : CStatusBoard(IDD_SVCDECK_DIALOG, ID_HELP_COMMAND, manager, std::move(alert), notify),
      m_relocationMessage(OwnedBoxUnless(std::move(relocationMessage), 0)) {
  m_hMainIcon = LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDR_MAINFRAME));
}

// Members go in reverse order: the tray icon leaves the notification area
// before the service objects end their workers.
CSvcdeckDlg::~CSvcdeckDlg() {
  if (m_hBannerBitmap != nullptr) DeleteObject(m_hBannerBitmap);
}

void CSvcdeckDlg::DoDataExchange() {
  m_serviceList.Attach(GetDlgItem(m_hWnd, IDC_SERVICE_LIST));
  m_resultList.Attach(GetDlgItem(m_hWnd, IDC_RESULT_LIST));
}

bool CSvcdeckDlg::PreTranslateMessage(MSG* pMsg) {
  // Enter presses no button here.
  if (pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_RETURN) return true;
  return CModalDialog::PreTranslateMessage(pMsg);
}

BOOL CSvcdeckDlg::OnInitDialog() {
  CModalDialog::OnInitDialog();
  SendMessageA(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hMainIcon));
  SendMessageA(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hMainIcon));
  RunRelocation();
  SetUpStatusBoard();
  ShowBanner();
  // An elevated console would otherwise never hear the broadcast of the
  // shell's taskbar, which runs with fewer rights.
  ChangeWindowMessageFilterEx(m_hWnd, TaskbarCreatedMessage(), MSGFLT_ALLOW, nullptr);
  // Before the first refresh, so that the icon is added with them.
  m_trayIcon.m_notifyData.hWnd = m_hWnd;
  m_trayIcon.m_notifyData.uCallbackMessage = WM_TRAY_NOTIFY;
  RefreshTray();
  RefreshButtons();
  StartTimers();
  return TRUE;
}

bool CSvcdeckDlg::RouteMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  return RouteThroughMap(*this, kMessageMap, message, wParam, lParam, result);
}

void CSvcdeckDlg::RunRelocation() {
  RelocationHooks hooks;
  hooks.programPath = CurrentProgramPath;
  // Its box is owned by this window, which is not shown yet.
  hooks.showMessage = m_relocationMessage;
  RelocateInstallation(hooks);
}

void CSvcdeckDlg::ShowBanner() {
  HWND hBanner = GetDlgItem(m_hWnd, IDC_BANNER);
  LONG_PTR style = GetWindowLongPtrA(hBanner, GWL_STYLE);
  SetWindowLongPtrA(hBanner, GWL_STYLE, (style & ~static_cast<LONG_PTR>(SS_TYPEMASK)) | SS_BITMAP);
  // The picture control does not own the bitmap; the window object does.
  m_hBannerBitmap = LoadBitmapA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDB_BANNER));
  SendMessageA(hBanner, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(m_hBannerBitmap));
}

bool CSvcdeckDlg::OnPaint(WPARAM, LPARAM, LRESULT&) {
  if (!IsIconic(m_hWnd)) return false;
  PAINTSTRUCT paint;
  HDC hdc = BeginPaint(m_hWnd, &paint);
  SendMessageA(m_hWnd, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(hdc), 0);
  int cxIcon = GetSystemMetrics(SM_CXICON);
  int cyIcon = GetSystemMetrics(SM_CYICON);
  RECT client;
  GetClientRect(m_hWnd, &client);
  int x = (client.right - client.left - cxIcon + 1) / 2;
  int y = (client.bottom - client.top - cyIcon + 1) / 2;
  DrawIcon(hdc, x, y, m_hMainIcon);
  EndPaint(m_hWnd, &paint);
  return true;
}

bool CSvcdeckDlg::OnQueryDragIcon(WPARAM, LPARAM, LRESULT& result) {
  result = reinterpret_cast<LRESULT>(m_hMainIcon);
  return true;
}

bool CSvcdeckDlg::OnTrayCallback(WPARAM wParam, LPARAM lParam, LRESULT& result) {
  result = m_trayIcon.OnTrayNotify(wParam, lParam, this);
  return true;
}

bool CSvcdeckDlg::OnTaskbarCreated(WPARAM, LPARAM, LRESULT&) {
  // A restarted taskbar holds no icon: a hidden console could not be
  // reached until it has its icon again.
  std::string strTip;
  HICON hIcon = TrayPicture(strTip);
  m_trayIcon.AddAnew(hIcon, strTip.c_str());
  return true;
}

void CSvcdeckDlg::OnAccept() { OnOK(); }

void CSvcdeckDlg::OnToggleConsole() {
  // Hiding from the tray keeps the log; only the window's own ways empty it.
  if (IsWindowVisible(m_hWnd)) {
    ShowWindow(m_hWnd, SW_HIDE);
  } else {
    ShowWindow(m_hWnd, SW_SHOW);
  }
}

// The dialog's default turns a close request into its cancel action, which
// ends the console.
bool CSvcdeckDlg::OnClose(WPARAM, LPARAM, LRESULT&) { return false; }

bool CSvcdeckDlg::OnSysCommand(WPARAM wParam, LPARAM, LRESULT& result) {
  // The close box only withdraws the console to the notification area.
  if ((wParam & 0xFFF0) != SC_CLOSE) return false;
  HideAndClearLog();
  result = 0;
  return true;
}

void CSvcdeckDlg::OnHide() { HideAndClearLog(); }

void CSvcdeckDlg::HideAndClearLog() {
  ShowWindow(m_hWnd, SW_HIDE);
  m_resultList.DeleteAllItems();
}
