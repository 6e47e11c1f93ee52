#pragma once

#include <windows.h>

#include <string>

#include "service_manager.h"

// How opening the service went; fixed for the object's life.
enum {
  OPEN_NO_SERVICE = 0,  // the manager knows no such service (1060)
  OPEN_FAILED = 1,      // manager or service could not be opened otherwise
  OPEN_OK = 2,          // the service handle is held
};

// Outcome of the last request to the manager.
enum {
  RESULT_FAILED = 3,
  RESULT_OK = 4,
};

// Longest a stop waits for a service that stays stop-pending: a service
// hung in its stop must not freeze the console for good.
constexpr DWORD kStopWaitLimitMs = 30000;
// Interval between the status polls of a stop wait.
constexpr DWORD kStopPollMs = 1000;

// The link to one service: its handle and the manager's, opened once.
class CServiceHandle {
 public:
  explicit CServiceHandle(CServiceManager& manager = Win32ServiceManager());
  ~CServiceHandle();
  CServiceHandle(const CServiceHandle&) = delete;
  CServiceHandle& operator=(const CServiceHandle&) = delete;

  // Opens the manager and the service with full access; sets m_nOpenState.
  void Open(const std::string& strName);
  // Reads the status into m_status; non-zero on success.
  BOOL QueryStatus();
  // Asks the manager to start the service; non-zero when accepted.
  BOOL RequestStart();
  // Asks the service to stop and polls once a second while it is
  // stop-pending, for at most kStopWaitLimitMs. bStopped tells whether it
  // reached the stopped state. RESULT_FAILED when not open or refused.
  int StopAndWait(bool& bStopped);
  // Closes each handle that is held.
  void Close();

  SC_HANDLE m_hService = nullptr;
  SC_HANDLE m_hSCManager = nullptr;
  std::string m_strServiceName;
  // Filled by the last status query or stop request; a query that fails
  // on a fresh object reads it as stopped.
  SERVICE_STATUS m_status{};
  int m_nOpenState = OPEN_FAILED;
  int m_nLastResult = RESULT_OK;

 private:
  CServiceManager& m_manager;
};
