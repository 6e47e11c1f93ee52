#pragma once

#include <windows.h>

// The few Service Control Manager calls the controller makes, behind one
// seam so that failures the real manager will not show (a refused start,
// a stop that never completes, a failing status query) can be scripted.
// Calls on behalf of one service object never overlap: they are made under
// its lock, or before its worker starts and after it has ended.
class CServiceManager {
 public:
  virtual ~CServiceManager() = default;

  // Local machine, default database, SC_MANAGER_ALL_ACCESS; null on failure.
  virtual SC_HANDLE OpenManager() = 0;
  // SERVICE_ALL_ACCESS; null on failure, with the reason in LastError.
  virtual SC_HANDLE OpenServiceByName(SC_HANDLE hManager, const char* pszName) = 0;
  // The error code of the failed call just made on this thread.
  virtual DWORD LastError() = 0;
  // Fills the record; non-zero on success.
  virtual BOOL QueryStatus(SC_HANDLE hService, SERVICE_STATUS* pStatus) = 0;
  // Asks for a start with no arguments; non-zero when accepted.
  virtual BOOL RequestStart(SC_HANDLE hService) = 0;
  // Sends SERVICE_CONTROL_STOP; non-zero when accepted. Fills the record.
  virtual BOOL RequestStop(SC_HANDLE hService, SERVICE_STATUS* pStatus) = 0;
  virtual void Close(SC_HANDLE hHandle) = 0;
  // Pauses the calling thread between the polls of a stop wait.
  virtual void Pause(DWORD dwMilliseconds) = 0;
};

// The real manager of this machine, shared by every service object.
CServiceManager& Win32ServiceManager();
