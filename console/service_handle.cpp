/*
 * Opens one service through a CServiceManager, then queries, starts or stops it through the handle
 * that Open stores, and closes both handles at the end.
 */
#include "service_handle.h"

CServiceHandle::CServiceHandle(CServiceManager& manager) : m_manager(manager) {}

CServiceHandle::~CServiceHandle() { Close(); }

void CServiceHandle::Open(const std::string& strName) {
  m_hService = nullptr;
  m_hSCManager = nullptr;
  m_strServiceName = strName;

  m_hSCManager = m_manager.OpenManager();
  if (!m_hSCManager) {
    m_nOpenState = OPEN_FAILED;
    return;
  }
  m_hService = m_manager.OpenServiceByName(m_hSCManager, m_strServiceName.c_str());
  if (m_hService) {
    m_nOpenState = OPEN_OK;
    return;
  }
  // Read before Close, whose own call could overwrite the thread's error code.
  const DWORD dwError = m_manager.LastError();
  m_manager.Close(m_hSCManager);
  m_hSCManager = nullptr;
  m_nOpenState = dwError == ERROR_SERVICE_DOES_NOT_EXIST ? OPEN_NO_SERVICE : OPEN_FAILED;
}

BOOL CServiceHandle::QueryStatus() { return m_manager.QueryStatus(m_hService, &m_status); }

BOOL CServiceHandle::RequestStart() { return m_manager.RequestStart(m_hService); }

int CServiceHandle::StopAndWait(bool& bStopped) {
  bStopped = false;
  if (m_nOpenState != OPEN_OK) return RESULT_FAILED;
  if (!m_manager.RequestStop(m_hService, &m_status)) {
    m_nLastResult = RESULT_FAILED;
    return RESULT_FAILED;
  }
  // A failing query ends the wait; the record keeps what it last held.
  DWORD dwWaited = 0;
  // A service that has already stopped costs no pause; one that stays pending gets 30 pauses of
  // 1000 ms before the loop gives up.
  while (QueryStatus() && m_status.dwCurrentState == SERVICE_STOP_PENDING &&
         dwWaited < kStopWaitLimitMs) {
    m_manager.Pause(kStopPollMs);
    dwWaited += kStopPollMs;
  }
  // An accepted stop is RESULT_OK even when the wait runs out; bStopped tells that apart.
  m_nLastResult = RESULT_OK;
  bStopped = m_status.dwCurrentState == SERVICE_STOPPED;
  return RESULT_OK;
}

void CServiceHandle::Close() {
  if (m_hService) m_manager.Close(m_hService);
  if (m_hSCManager) m_manager.Close(m_hSCManager);
  // Nulled so that a second Close, such as the destructor's, does nothing.
  m_hService = nullptr;
  m_hSCManager = nullptr;
}
