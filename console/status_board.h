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

// The service half of the console window: the status list of the two
// services, the buttons that drive them, the result log, the tray icon's
// summary and the timers that keep them current. Owns the two service
// objects, built mail first, and the tray icon. The console window
// (svcdeck_dlg.h) routes its messages to the handlers here.
class CStatusBoard : public CModalDialog {
 public:
  CMailControl m_mailService;
  CMailControl m_webService;
  CTrayIcon m_trayIcon;
  CCommonControl* m_pCurrentService = nullptr;
  CListView m_serviceList;
  CListView m_resultList;
  CImageStrip m_largeImages;
  CImageStrip m_smallImages;
  int m_nSelectedService = 0;

  void RefreshButtons();
  void RefreshTray();
  // The tray picture for the services' last known states; strTip receives
  // the matching tip.
  HICON TrayPicture(std::string& strTip);
  static std::string MakeTimeStamp();

 protected:
  // nTemplateId and nHelpCommand go to the window; manager, alert and
  // notify stand in for the service manager, the services' message box
  // and the notification area in tests. An empty alert is the console's
  // own box, owned by this window.
  CStatusBoard(UINT nTemplateId, UINT nHelpCommand, CServiceManager& manager, AlertFn alert,
               ShellNotifyFn notify);
  ~CStatusBoard() override = default;

  // The given way to show a message, or else a box owned by this window
  // with the icon.
  AlertFn OwnedBoxUnless(AlertFn given, UINT nIcon);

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

 private:
  struct ServiceCommand;
  // Runs one of the buttons' commands on the current service: sets or
  // clears its keep-running flag, logs the step before and the result
  // after. The caller redraws what the command changed.
  void RunServiceCommand(const ServiceCommand& command);
  void ToggleService(CCommonControl& service);
  void Log(const std::string& strName, const char* pszPhase);
  CCommonControl* ServiceOfRow(int nRow);
  // The row a notification names (-1, no row, counts as the mail row),
  // whose service, if it has one, becomes the current service.
  int ChooseRow(int nItem);
  void RedrawSelectedRow();
};
