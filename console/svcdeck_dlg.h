#pragma once

#include <windows.h>
#include <commctrl.h>

#include <string>

#include "alert.h"
#include "mail_control.h"
#include "service_manager.h"
#include "tray_icon.h"
#include "ui/image_strip.h"
#include "ui/list_view.h"
#include "ui/message_map.h"
#include "ui/modal_dialog.h"

// Timers of the console window.
constexpr UINT_PTR TIMER_BUTTONS = 915;  // buttons follow the current service
constexpr UINT_PTR TIMER_STATUS = 916;   // list, tray and automatic restart
constexpr UINT kButtonsPeriodMs = 1000;
constexpr UINT kStatusPeriodMs = 2000;

// The tray tip for the two services' states: one line each, mail first.
std::string MakeStatusSummary(int nMailState, int nWebState);
// The tray icon resource for the two services' states.
UINT ChooseTrayIcon(int nMailState, int nWebState);
// The state image of the status list for a service state.
int StateImage(int nState);

// The console window: the status list of the two services, the buttons
// that drive them, the result log, the banner and the tray icon. Owns the
// two service objects, which it builds mail first.
class CSvcdeckDlg : public CModalDialog {
 public:
  // manager, alert, notify and relocationMessage stand in for the service
  // manager, the services' message box, the notification area and the
  // relocation's message box in tests. An empty alert or relocationMessage
  // is the console's own box, owned by this window.
  explicit CSvcdeckDlg(CServiceManager& manager = Win32ServiceManager(), AlertFn alert = {},
                       ShellNotifyFn notify = Shell_NotifyIconA, AlertFn relocationMessage = {});
  ~CSvcdeckDlg() override;

  HICON m_hMainIcon = nullptr;
  CMailControl m_mailService;
  CMailControl m_webService;
  CTrayIcon m_trayIcon;
  CCommonControl* m_pCurrentService = nullptr;
  CListView m_serviceList;
  CListView m_resultList;
  CImageStrip m_largeImages;
  CImageStrip m_smallImages;
  int m_nSelectedService = 0;

  // Status board.
  void RefreshButtons();
  void RefreshTray();
  // The tray picture for the services' last known states; strTip receives
  // the matching tip.
  HICON TrayPicture(std::string& strTip);
  static std::string MakeTimeStamp();

 protected:
  void DoDataExchange() override;
  bool PreTranslateMessage(MSG* pMsg) override;
  BOOL OnInitDialog() override;
  bool RouteMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

 private:
  static const MessageMapEntry<CSvcdeckDlg> kMessageMap[];

  // Window.
  bool OnPaint(WPARAM wParam, LPARAM lParam, LRESULT& result);
  bool OnQueryDragIcon(WPARAM wParam, LPARAM lParam, LRESULT& result);
  bool OnTrayCallback(WPARAM wParam, LPARAM lParam, LRESULT& result);
  bool OnTaskbarCreated(WPARAM wParam, LPARAM lParam, LRESULT& result);
  void OnAccept();
  void OnToggleConsole();
  bool OnClose(WPARAM wParam, LPARAM lParam, LRESULT& result);
  bool OnSysCommand(WPARAM wParam, LPARAM lParam, LRESULT& result);
  void OnHide();
  void HideAndClearLog();
  void ShowBanner();
  void RunRelocation();
  // The given way to show a message, or else a box owned by this window
  // with the icon.
  AlertFn OwnedBoxUnless(AlertFn given, UINT nIcon);

  // Status board.
  void SetUpStatusBoard();
  void StartTimers();
  bool OnTimer(WPARAM wParam, LPARAM lParam, LRESULT& result);
  void OnStartService();
  void OnStopService();
  void OnRestartService();
  void OnOpenServices();
  void OnToggleMailService();
  void OnToggleWebService();
  void OnServiceListItemChanged(NMHDR* pHeader, LRESULT* pResult);
  void OnServiceListGetDispInfo(NMHDR* pHeader, LRESULT* pResult);
  void OnServiceListDblClk(NMHDR* pHeader, LRESULT* pResult);
  void ToggleService(CCommonControl& service);
  void Log(const std::string& strName, const char* pszPhase);
  CCommonControl* ServiceOfRow(int nRow);
  void RedrawSelectedRow();

  AlertFn m_relocationMessage;
  HBITMAP m_hBannerBitmap = nullptr;
};
