// The service half of the console window: the status list, the buttons,
// the result log, the tray summary and the timers that keep them current.
#include <ctime>

#include "res/resource.h"
#include "svcdeck_dlg.h"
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

std::string CSvcdeckDlg::MakeTimeStamp() {
  __time64_t now = _time64(nullptr);
  struct tm local{};
  if (now == -1 || _localtime64_s(&local, &now) != 0) return "";
  char szStamp[128];
  if (strftime(szStamp, sizeof szStamp, "%y-%m-%d %H:%M:%S", &local) == 0) return "";
  return szStamp;
}

void CSvcdeckDlg::SetUpStatusBoard() {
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

void CSvcdeckDlg::StartTimers() {
  SetTimer(m_hWnd, TIMER_BUTTONS, kButtonsPeriodMs, nullptr);
  SetTimer(m_hWnd, TIMER_STATUS, kStatusPeriodMs, nullptr);
}

void CSvcdeckDlg::RefreshButtons() {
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

HICON CSvcdeckDlg::TrayPicture(std::string& strTip) {
  int nMail = ReadState(m_mailService);
  int nWeb = ReadState(m_webService);
  strTip = MakeStatusSummary(nMail, nWeb);
  return LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(ChooseTrayIcon(nMail, nWeb)));
}

void CSvcdeckDlg::RefreshTray() {
  std::string strTip;
  HICON hIcon = TrayPicture(strTip);
  m_trayIcon.UpdateIcon(hIcon, strTip.c_str());
}

bool CSvcdeckDlg::OnTimer(WPARAM wParam, LPARAM, LRESULT&) {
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

void CSvcdeckDlg::Log(const std::string& strName, const char* pszPhase) {
  std::string strLine = strName + pszPhase + MakeTimeStamp();
  m_resultList.InsertItem(0, strLine.c_str());
}

void CSvcdeckDlg::RedrawSelectedRow() {
  m_serviceList.RedrawItems(m_nSelectedService, m_nSelectedService);
  RefreshButtons();
  RefreshTray();
}

void CSvcdeckDlg::OnStartService() {
  CCommonControl& service = *m_pCurrentService;
  service.m_bKeepRunning = true;
  Log(service.GetName(), "正在启动...! ");
  bool bDone = service.Start();
  Log(service.GetName(), bDone ? "启动成功! " : "启动失败! ");
  RedrawSelectedRow();
}

void CSvcdeckDlg::OnStopService() {
  CCommonControl& service = *m_pCurrentService;
  service.m_bKeepRunning = false;
  Log(service.GetName(), "正在停止...! ");
  bool bDone = service.Stop();
  Log(service.GetName(), bDone ? "停止成功! " : "停止失败! ");
  RedrawSelectedRow();
}

void CSvcdeckDlg::OnRestartService() {
  // The buttons, row and tray catch up at the next timer ticks.
  CCommonControl& service = *m_pCurrentService;
  service.m_bKeepRunning = true;
  Log(service.GetName(), "正在重启...! ");
  bool bDone = service.Restart();
  Log(service.GetName(), bDone ? "重启成功! " : "重启失败! ");
}

void CSvcdeckDlg::OnOpenServices() {
  ShellExecuteA(nullptr, "open", "services.msc", nullptr, nullptr, SW_SHOWNORMAL);
}

void CSvcdeckDlg::ToggleService(CCommonControl& service) {
  // The tray's commands neither log nor change whether the console keeps
  // the service running.
  if (service.QueryState()) {
    service.Stop();
  } else {
    service.Start();
  }
  RedrawSelectedRow();
}

void CSvcdeckDlg::OnToggleMailService() { ToggleService(m_mailService); }

void CSvcdeckDlg::OnToggleWebService() { ToggleService(m_webService); }

CCommonControl* CSvcdeckDlg::ServiceOfRow(int nRow) {
  if (nRow == kMailRow) return &m_mailService;
  if (nRow == kWebRow) return &m_webService;
  return nullptr;
}

void CSvcdeckDlg::OnServiceListItemChanged(NMHDR* pHeader, LRESULT* pResult) {
  int nRow = reinterpret_cast<NMLISTVIEW*>(pHeader)->iItem;
  if (nRow == -1) nRow = kMailRow;
  m_nSelectedService = nRow;
  if (CCommonControl* pService = ServiceOfRow(nRow)) m_pCurrentService = pService;
  RefreshButtons();
  *pResult = 0;
}

void CSvcdeckDlg::OnServiceListGetDispInfo(NMHDR* pHeader, LRESULT* pResult) {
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

void CSvcdeckDlg::OnServiceListDblClk(NMHDR* pHeader, LRESULT* pResult) {
  {
    // A stop may block the window for seconds: show it, and take no
    // further clicks on the list meanwhile.
    CWaitCursor wait;
    m_serviceList.Enable(false);
    int nRow = reinterpret_cast<NMITEMACTIVATE*>(pHeader)->iItem;
    if (nRow == -1) nRow = kMailRow;
    if (CCommonControl* pService = ServiceOfRow(nRow)) m_pCurrentService = pService;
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
