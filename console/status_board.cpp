// The service half of the console window: the status list, the buttons,
// the result log, the tray summary and the timers that keep them current.
#include "status_board.h"

#include <ctime>

#include "res/resource.h"
#include "ui/wait_cursor.h"

namespace {

// Row indexes of the status list.
constexpr int kMailRow = 0;
constexpr int kWebRow = 1;

// State images in bitmap 143.
constexpr int kImageRunning = 0;
constexpr int kImageNotRunning = 1;
constexpr int kImageUnavailable = 2;

// The last known state, read under the object's lock.
int ReadState(CCommonControl& service) {
  CLockGuard guard(service.m_lock);
  return service.m_nState;
}

const char* MailLine(int nState) {
  switch (nState) {
    case SVC_RUNNING: return "Mail服务正在运行\r\n";
    case SVC_NOT_RUNNING: return "Mail服务停止运行\r\n";
    default: return "请确认Mail服务是否安装\r\n";
  }
}

const char* WebLine(int nState) {
  switch (nState) {
    case SVC_RUNNING: return "web配置服务正在运行";
    case SVC_NOT_RUNNING: return "web配置服务停止运行";
    default: return "请确认web配置服务是否安装";
  }
}

}  // namespace

std::string MakeStatusSummary(int nMailState, int nWebState) {
  return std::string(MailLine(nMailState)) + WebLine(nWebState);
}

UINT ChooseTrayIcon(int nMailState, int nWebState) {
  int nUnavailable = (nMailState == SVC_UNAVAILABLE) + (nWebState == SVC_UNAVAILABLE);
  int nRunning = (nMailState == SVC_RUNNING) + (nWebState == SVC_RUNNING);
  if (nUnavailable == 2) return IDI_TRAY_NOT_INSTALLED;
  if (nUnavailable == 1) return IDI_TRAY_ONE_MISSING;
  if (nRunning == 0) return IDI_TRAY_STOPPED;
  if (nRunning == 1) return IDI_TRAY_ONE_RUNNING;
  return IDI_TRAY_RUNNING;
}

int StateImage(int nState) {
  switch (nState) {
    case SVC_RUNNING: return kImageRunning;
    case SVC_NOT_RUNNING: return kImageNotRunning;
    default: return kImageUnavailable;
  }
}

// The services' boxes show the exclamation icon.
CStatusBoard::CStatusBoard(UINT nTemplateId, UINT nHelpCommand, CServiceManager& manager,
                           AlertFn alert, ShellNotifyFn notify)
    : CModalDialog(nTemplateId, nHelpCommand),
      m_mailService("QelmoMail", manager, OwnedBoxUnless(alert, MB_ICONEXCLAMATION)),
      m_webService("QelmoWeb", manager, OwnedBoxUnless(alert, MB_ICONEXCLAMATION)),
      m_trayIcon(IDR_MAINFRAME, notify) {}

AlertFn CStatusBoard::OwnedBoxUnless(AlertFn given, UINT nIcon) {
  if (given) return given;
  // The window handle is read when the box shows: the services' boxes come
  // from the window's own thread, whether it is shown, hidden or behind
  // another program, and the active window would then be none.
  return [this, nIcon](const std::string& strText) { ShowMessageBox(m_hWnd, strText, nIcon); };
}

std::string CStatusBoard::MakeTimeStamp() {
  __time64_t now = _time64(nullptr);
  struct tm local {};
  if (now == -1 || _localtime64_s(&local, &now) != 0) return "";
  char szStamp[128];
  if (strftime(szStamp, sizeof szStamp, "%y-%m-%d %H:%M:%S", &local) == 0) return "";
  return szStamp;
}

void CStatusBoard::SetUpStatusBoard() {
  m_pCurrentService = &m_mailService;
  m_serviceList.SetExtendedStyle(LVS_EX_GRIDLINES | LVS_EX_SUBITEMIMAGES | LVS_EX_FULLROWSELECT |
                                 LVS_EX_REGIONAL);
  m_serviceList.InsertColumn(0, "服务器状态", LVCFMT_LEFT);
  m_serviceList.SetColumnWidth(0, 80);
  m_serviceList.InsertColumn(1, "服务器名字", LVCFMT_CENTER);
  m_resultList.InsertColumn(0, "启动结果：", LVCFMT_LEFT);
  m_resultList.SetColumnWidth(0, 300);
  m_largeImages.Create(IDB_LARGE_IMAGES, 32, 1, RGB(255, 255, 255));
  m_smallImages.Create(IDB_STATE_IMAGES, 16, 1, RGB(255, 255, 255));
  m_serviceList.SetImageList(m_largeImages.GetSafeHandle(), LVSIL_NORMAL);
  m_serviceList.SetImageList(m_smallImages.GetSafeHandle(), LVSIL_SMALL);
  m_serviceList.InsertItem(kMailRow, "QelmoMail服务", I_IMAGECALLBACK);
  m_serviceList.InsertItem(kWebRow, "QelmoWeb服务", I_IMAGECALLBACK);
}

void CStatusBoard::StartTimers() {
  SetTimer(m_hWnd, TIMER_BUTTONS, kButtonsPeriodMs, nullptr);
  SetTimer(m_hWnd, TIMER_STATUS, kStatusPeriodMs, nullptr);
}

void CStatusBoard::RefreshButtons() {
  bool bStart, bStop, bRestart;
  {
    CLockGuard guard(m_pCurrentService->m_lock);
    bStart = m_pCurrentService->m_bCanStart;
    bStop = m_pCurrentService->m_bCanStop;
    bRestart = m_pCurrentService->m_bCanRestart;
  }
  EnableWindow(GetDlgItem(m_hWnd, IDC_START), bStart);
  EnableWindow(GetDlgItem(m_hWnd, IDC_STOP), bStop);
  EnableWindow(GetDlgItem(m_hWnd, IDC_RESTART), bRestart);
}

HICON CStatusBoard::TrayPicture(std::string& strTip) {
  int nMail = ReadState(m_mailService);
  int nWeb = ReadState(m_webService);
  strTip = MakeStatusSummary(nMail, nWeb);
  return LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(ChooseTrayIcon(nMail, nWeb)));
}

void CStatusBoard::RefreshTray() {
  std::string strTip;
  HICON hIcon = TrayPicture(strTip);
  m_trayIcon.UpdateIcon(hIcon, strTip.c_str());
}

bool CStatusBoard::OnTimer(WPARAM wParam, LPARAM, LRESULT&) {
  if (wParam == TIMER_BUTTONS) {
    RefreshButtons();
  } else if (wParam == TIMER_STATUS) {
    m_serviceList.RedrawItems(0, 2);
    RefreshTray();
    // Services the user has not stopped come back by themselves.
    for (CMailControl* pService : {&m_mailService, &m_webService}) {
      bool bRestart;
      {
        CLockGuard guard(pService->m_lock);
        bRestart = pService->m_nState == SVC_NOT_RUNNING && pService->m_bKeepRunning;
      }
      if (bRestart) pService->Start();
    }
  }
  return false;
}

void CStatusBoard::Log(const std::string& strName, const char* pszPhase) {
  std::string strLine = strName + pszPhase + MakeTimeStamp();
  m_resultList.InsertItem(0, strLine.c_str());
}

void CStatusBoard::RedrawSelectedRow() {
  m_serviceList.RedrawItems(m_nSelectedService, m_nSelectedService);
  RefreshButtons();
  RefreshTray();
}

// A button's command: its keep-running flag, the operation and the log
// texts of its three phases.
struct CStatusBoard::ServiceCommand {
  bool bKeepRunning;
  bool (CCommonControl::*run)();
  const char* pszBefore;
  const char* pszDone;
  const char* pszFailed;
};

void CStatusBoard::RunServiceCommand(const ServiceCommand& command) {
  CCommonControl& service = *m_pCurrentService;
  service.m_bKeepRunning = command.bKeepRunning;
  Log(service.GetName(), command.pszBefore);
  bool bDone = (service.*command.run)();
  Log(service.GetName(), bDone ? command.pszDone : command.pszFailed);
}

void CStatusBoard::OnStartService() {
  RunServiceCommand({true, &CCommonControl::Start, "正在启动...! ", "启动成功! ", "启动失败! "});
  RedrawSelectedRow();
}

void CStatusBoard::OnStopService() {
  RunServiceCommand({false, &CCommonControl::Stop, "正在停止...! ", "停止成功! ", "停止失败! "});
  RedrawSelectedRow();
}

void CStatusBoard::OnRestartService() {
  // The buttons, row and tray catch up at the next timer ticks.
  RunServiceCommand({true, &CCommonControl::Restart, "正在重启...! ", "重启成功! ", "重启失败! "});
}

void CStatusBoard::OnOpenServices() {
  ShellExecuteA(nullptr, "open", "services.msc", nullptr, nullptr, SW_SHOWNORMAL);
}

void CStatusBoard::ToggleService(CCommonControl& service) {
  // The tray's commands neither log nor change whether the console keeps
  // the service running.
  if (service.QueryState()) {
    service.Stop();
  } else {
    service.Start();
  }
  RedrawSelectedRow();
}

void CStatusBoard::OnToggleMailService() { ToggleService(m_mailService); }

void CStatusBoard::OnToggleWebService() { ToggleService(m_webService); }

CCommonControl* CStatusBoard::ServiceOfRow(int nRow) {
  if (nRow == kMailRow) return &m_mailService;
  if (nRow == kWebRow) return &m_webService;
  return nullptr;
}

int CStatusBoard::ChooseRow(int nItem) {
  const int nRow = nItem == -1 ? kMailRow : nItem;
  if (CCommonControl* pService = ServiceOfRow(nRow)) m_pCurrentService = pService;
  return nRow;
}

void CStatusBoard::OnServiceListItemChanged(NMHDR* pHeader, LRESULT* pResult) {
  m_nSelectedService = ChooseRow(reinterpret_cast<NMLISTVIEW*>(pHeader)->iItem);
  RefreshButtons();
  *pResult = 0;
}

void CStatusBoard::OnServiceListGetDispInfo(NMHDR* pHeader, LRESULT* pResult) {
  LVITEMA& item = reinterpret_cast<NMLVDISPINFOA*>(pHeader)->item;
  if (item.iItem == -1) {
    item.iImage = kImageUnavailable;
  } else if (CCommonControl* pService = ServiceOfRow(item.iItem)) {
    item.iImage = StateImage(ReadState(*pService));
  } else {
    item.iImage = kImageRunning;
  }
  *pResult = 0;
}

void CStatusBoard::OnServiceListDblClk(NMHDR* pHeader, LRESULT* pResult) {
  {
    // A stop may block the window for seconds: show it, and take no
    // further clicks on the list meanwhile.
    CWaitCursor wait;
    m_serviceList.Enable(false);
    const int nRow = ChooseRow(reinterpret_cast<NMITEMACTIVATE*>(pHeader)->iItem);
    if (m_pCurrentService->QueryState()) {
      OnStopService();
    } else {
      OnStartService();
    }
    m_serviceList.RedrawItems(nRow, nRow);
    RefreshButtons();
    RefreshTray();
  }
  m_serviceList.Enable(true);
  *pResult = 0;
}
