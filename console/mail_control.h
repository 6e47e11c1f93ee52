#pragma once

#include <windows.h>

#include <atomic>
#include <string>

#include "alert.h"
#include "common_control.h"
#include "ui/kernel_handle.h"
#include "service_handle.h"
#include "service_manager.h"

// Interval between the worker's status queries.
constexpr DWORD kStatusPollMs = 2000;

// One Windows service, opened once when built, its state refreshed every
// 2 seconds by a worker thread of its own.
class CMailControl : public CCommonControl {
 public:
  // Opens the service named strName and starts the worker, which queries
  // at once. manager reaches the services; alert shows the object's
  // messages, in the console a box owned by its window. manager must
  // outlive the object.
  CMailControl(const std::string& strName, CServiceManager& manager, AlertFn alert);
  // Ends the worker (at once, not after its pause) and closes the handles.
  ~CMailControl();

  bool Start() override;
  bool Stop() override;
  bool Restart() override;
  bool QueryState() override;

  std::atomic<bool> m_bStopWorker{false};
  CServiceHandle m_service;

 private:
  static DWORD WINAPI StatusThreadProc(LPVOID pParam);
  void StopWorker();

  AlertFn m_alert;
  CKernelHandle m_hWake;    // set to cut the worker's pause short
  CKernelHandle m_hWorker;  // the worker thread, waited for at the end
};
