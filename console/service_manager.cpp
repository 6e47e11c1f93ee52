/*
 * Forwards each CServiceManager call to the Windows API function behind it, adding no state or
 * checks, and hands out the one shared instance.
 */
#include "service_manager.h"

namespace {

class CWin32ServiceManager final : public CServiceManager {
 public:
  SC_HANDLE OpenManager() override {
    return OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  }
  SC_HANDLE OpenServiceByName(SC_HANDLE hManager, const char* pszName) override {
    return OpenServiceA(hManager, pszName, SERVICE_ALL_ACCESS);
  }
  // Windows keeps this code per thread, and a later API call may overwrite it.
  DWORD LastError() override { return GetLastError(); }
  BOOL QueryStatus(SC_HANDLE hService, SERVICE_STATUS* pStatus) override {
    return QueryServiceStatus(hService, pStatus);
  }
  BOOL RequestStart(SC_HANDLE hService) override { return StartServiceA(hService, 0, nullptr); }
  BOOL RequestStop(SC_HANDLE hService, SERVICE_STATUS* pStatus) override {
    return ControlService(hService, SERVICE_CONTROL_STOP, pStatus);
  }
  void Close(SC_HANDLE hHandle) override { CloseServiceHandle(hHandle); }
  void Pause(DWORD dwMilliseconds) override { Sleep(dwMilliseconds); }
};

}  // namespace

CServiceManager& Win32ServiceManager() {
  // Built at the first call, so even objects constructed before main can take it as their manager.
  static CWin32ServiceManager manager;
  return manager;
}
