#pragma once

#include <windows.h>

#include <string>

#include "alert.h"
#include "service_manager.h"
#include "status_board.h"
#include "tray_icon.h"
#include "ui/message_map.h"

// The console window: the status board (status_board.h), the banner and
// the tray icon's window side; its message map routes every message.
class CSvcdeckDlg : public CStatusBoard {
 public:
  // manager, alert, notify and relocationMessage stand in for the service
  // manager, the services' message box, the notification area and the
  // relocation's message box in tests. An empty alert or relocationMessage
  // is the console's own box, owned by this window.
  explicit CSvcdeckDlg(CServiceManager& manager = Win32ServiceManager(), AlertFn alert = {},
                       ShellNotifyFn notify = Shell_NotifyIconA, AlertFn relocationMessage = {});
  ~CSvcdeckDlg() override;

  HICON m_hMainIcon = nullptr;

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

  AlertFn m_relocationMessage;
  HBITMAP m_hBannerBitmap = nullptr;
};
