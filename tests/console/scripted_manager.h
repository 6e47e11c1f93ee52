#pragma once

#include <windows.h>

#include <deque>
#include <mutex>

#include "service_manager.h"

// A service manager whose answers a test scripts: the failures the real
// manager will not show on demand. Thread-safe, since the controller's
// worker queries it too.
class CScriptedManager : public CServiceManager {
 public:
  struct Script {
    bool bManagerOpens = true;
    bool bServiceOpens = true;
    DWORD dwOpenError = ERROR_SERVICE_DOES_NOT_EXIST;
    DWORD dwState = SERVICE_STOPPED;  // what a query reports
    bool bQueryFails = false;
    bool bStartAccepted = true;
    bool bStopAccepted = true;
    DWORD dwStateAfterStop = SERVICE_STOP_PENDING;  // what the stop request writes
    // States the queries after a stop request report in turn; the last
    // one stays. Empty: SERVICE_STOPPED.
    std::deque<DWORD> stopSequence;
    bool bQueryFailsAfterStop = false;
  };

  // A counter read under the manager's lock.
  template <typename T>
  T Read(const T& counter) {
    std::lock_guard<std::mutex> guard(m_mutex);
    return counter;
  }

  // Runs fn on the script with the manager's lock held.
  template <typename Fn>
  void Edit(Fn fn) {
    std::lock_guard<std::mutex> guard(m_mutex);
    fn(m_script);
  }
  int Pauses() { return Read(m_nPauses); }
  DWORD PausedMs() { return Read(m_dwPausedMs); }
  int OpenHandles() { return Read(m_nOpen); }
  int Queries() { return Read(m_nQueries); }
  // Waits for the worker's first query of a freshly opened service, so
  // that the next one is a full interval away.
  void WaitForFirstQuery() {
    for (int i = 0; i < 250 && Queries() == 0; ++i) Sleep(20);
  }
  int StartRequests() { return Read(m_nStarts); }

  SC_HANDLE OpenManager() override {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_script.bManagerOpens ? NewHandle() : nullptr;
  }
  SC_HANDLE OpenServiceByName(SC_HANDLE, const char*) override {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_script.bServiceOpens ? NewHandle() : nullptr;
  }
  DWORD LastError() override {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_script.dwOpenError;
  }
  BOOL QueryStatus(SC_HANDLE, SERVICE_STATUS* pStatus) override {
    std::lock_guard<std::mutex> guard(m_mutex);
    ++m_nQueries;
    if (m_bStopRequested) {
      if (m_script.bQueryFailsAfterStop) return FALSE;
      if (m_script.stopSequence.empty()) m_script.stopSequence.push_back(SERVICE_STOPPED);
      m_script.dwState = m_script.stopSequence.front();
      if (m_script.stopSequence.size() > 1) m_script.stopSequence.pop_front();
    }
    if (m_script.bQueryFails) return FALSE;
    pStatus->dwCurrentState = m_script.dwState;
    return TRUE;
  }
  BOOL RequestStart(SC_HANDLE) override {
    std::lock_guard<std::mutex> guard(m_mutex);
    ++m_nStarts;
    return m_script.bStartAccepted;
  }
  BOOL RequestStop(SC_HANDLE, SERVICE_STATUS* pStatus) override {
    std::lock_guard<std::mutex> guard(m_mutex);
    if (!m_script.bStopAccepted) return FALSE;
    m_bStopRequested = true;
    pStatus->dwCurrentState = m_script.dwStateAfterStop;
    return TRUE;
  }
  void Close(SC_HANDLE) override {
    std::lock_guard<std::mutex> guard(m_mutex);
    --m_nOpen;
  }
  void Pause(DWORD dwMs) override {
    std::lock_guard<std::mutex> guard(m_mutex);
    ++m_nPauses;
    m_dwPausedMs += dwMs;
  }

 private:
  SC_HANDLE NewHandle() {
    ++m_nOpen;
    return reinterpret_cast<SC_HANDLE>(static_cast<INT_PTR>(++m_nHandles));
  }

  std::mutex m_mutex;
  Script m_script;
  bool m_bStopRequested = false;
  int m_nHandles = 0;
  int m_nOpen = 0;
  int m_nPauses = 0;
  DWORD m_dwPausedMs = 0;
  int m_nStarts = 0;
  int m_nQueries = 0;
};
