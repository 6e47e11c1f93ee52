/*
 * Answers service-control calls from maps instead of the system. A name must be installed before
 * it can be opened; opening records which name its handle stands for, and query, start and stop go
 * from handle to name to state. One mutex guards the maps, so each call is atomic by itself, but a
 * query followed by a start is not.
 */
#pragma once

#include <windows.h>

#include <map>
#include <mutex>
#include <string>

#include "service_manager.h"

// A service manager with services in memory: starts and stops take effect
// at once. Used from the window thread and the services' workers at once.
class CFakeServiceManager : public CServiceManager {
 public:
  void Install(const std::string& strName, DWORD dwState) {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_services[strName] = dwState;
  }
  DWORD State(const std::string& strName) {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_services.at(strName);
  }
  int Starts(const std::string& strName) {
    std::lock_guard<std::mutex> guard(m_mutex);
    // Indexing adds a zero entry for a name never started, so the answer is 0 where State would
    // throw for an unknown name.
    return m_starts[strName];
  }

  SC_HANDLE OpenManager() override { return reinterpret_cast<SC_HANDLE>(1); }
  SC_HANDLE OpenServiceByName(SC_HANDLE, const char* pszName) override {
    std::lock_guard<std::mutex> guard(m_mutex);
    auto it = m_services.find(pszName);
    if (it == m_services.end()) return nullptr;
    // Query, start and stop look the handle up with at(), which throws unless this entry was made
    // first.
    m_handles[Handle(it->first)] = it->first;
    return Handle(it->first);
  }
  DWORD LastError() override { return ERROR_SERVICE_DOES_NOT_EXIST; }
  BOOL QueryStatus(SC_HANDLE hService, SERVICE_STATUS* pStatus) override {
    std::lock_guard<std::mutex> guard(m_mutex);
    pStatus->dwCurrentState = m_services.at(m_handles.at(hService));
    return TRUE;
  }
  BOOL RequestStart(SC_HANDLE hService) override {
    std::lock_guard<std::mutex> guard(m_mutex);
    const std::string& strName = m_handles.at(hService);
    // A refused start returns before the counter, so Starts counts only changes to running.
    if (m_services[strName] == SERVICE_RUNNING) return FALSE;
    m_services[strName] = SERVICE_RUNNING;
    ++m_starts[strName];
    return TRUE;
  }
  BOOL RequestStop(SC_HANDLE hService, SERVICE_STATUS* pStatus) override {
    std::lock_guard<std::mutex> guard(m_mutex);
    DWORD& dwState = m_services.at(m_handles.at(hService));
    if (dwState != SERVICE_RUNNING) return FALSE;
    dwState = SERVICE_STOPPED;
    pStatus->dwCurrentState = dwState;
    return TRUE;
  }
  void Close(SC_HANDLE) override {}
  void Pause(DWORD) override {}

 private:
  SC_HANDLE Handle(const std::string& strName) {
    // Every name but one shares 0x20, so a test can tell apart only two services.
    return reinterpret_cast<SC_HANDLE>(strName == "QelmoMail" ? 0x10 : 0x20);
  }

  std::mutex m_mutex;
  std::map<std::string, DWORD> m_services;
  std::map<std::string, int> m_starts;
  std::map<SC_HANDLE, std::string> m_handles;
};
