/*
 * Drives one Windows service through a single open handle, while a worker thread refreshes its
 * state between commands. Commands and the worker's queries take turns on m_lock, which must be
 * recursive: Restart holds it while calling Stop and Start, and these hold it while calling
 * QueryState.
 */
#include "mail_control.h"

#include <utility>

namespace {
const char kAlreadyStarted[] = "服务已经启动!!";
const char kAlreadyStopped[] = "服务已经停止!!";
}  // namespace

CMailControl::CMailControl(const std::string& strName, CServiceManager& manager, AlertFn alert)
    : m_service(manager), m_alert(std::move(alert)) {
  m_service.Open(strName);
  m_strName = strName;
  // Manual reset keeps the event set, so a stop signalled before the worker starts waiting still
  // ends its pause.
  m_hWake.Reset(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  m_hWorker.Reset(CreateThread(nullptr, 0, StatusThreadProc, this, 0, nullptr));
}

CMailControl::~CMailControl() {
  // The worker uses m_service and m_lock, so it must have ended before either goes away.
  StopWorker();
  m_service.Close();
}

void CMailControl::StopWorker() {
  // The flag is set before the event, so the woken worker sees it and leaves its loop.
  m_bStopWorker = true;
  if (m_hWake) SetEvent(m_hWake.Get());
  if (m_hWorker) WaitForSingleObject(m_hWorker.Get(), INFINITE);
}

DWORD WINAPI CMailControl::StatusThreadProc(LPVOID pParam) {
  auto* pControl = static_cast<CMailControl*>(pParam);
  while (!pControl->m_bStopWorker) {
    pControl->QueryState();
    // Waits out the interval, or less when the object is going away.
    if (WaitForSingleObject(pControl->m_hWake.Get(), kStatusPollMs) == WAIT_FAILED)
      Sleep(kStatusPollMs);
  }
  return 1;
}

bool CMailControl::QueryState() {
  CLockGuard guard(m_lock);
  if (m_service.m_nOpenState != OPEN_OK) {
    SetState(SVC_UNAVAILABLE);
    return false;
  }
  // A failed query is not reported: the record as it last stood decides.
  m_service.QueryStatus();
  m_service.m_nLastResult = RESULT_OK;
  const bool bRunning = m_service.m_status.dwCurrentState == SERVICE_RUNNING;
  SetState(bRunning ? SVC_RUNNING : SVC_NOT_RUNNING);
  return bRunning;
}

bool CMailControl::Start() {
  CLockGuard guard(m_lock);
  const bool bRunning = QueryState();
  if (m_nState == SVC_UNAVAILABLE) return false;
  if (bRunning) {
    m_alert(kAlreadyStarted);
    SetState(SVC_RUNNING);
    return true;
  }
  if (!m_service.RequestStart()) {
    m_service.m_nLastResult = RESULT_FAILED;
    return false;
  }
  // Counts as running once accepted; the next query corrects a service
  // that is still starting or failed to come up.
  m_service.m_nLastResult = RESULT_OK;
  SetState(SVC_RUNNING);
  return true;
}

bool CMailControl::Stop() {
  CLockGuard guard(m_lock);
  const bool bRunning = QueryState();
  if (m_nState == SVC_UNAVAILABLE) return false;
  if (!bRunning) {
    m_alert(kAlreadyStopped);
    return true;
  }
  bool bStopped = false;
  if (m_service.StopAndWait(bStopped) == RESULT_FAILED || !bStopped) return false;
  SetState(SVC_NOT_RUNNING);
  return true;
}

bool CMailControl::Restart() {
  CLockGuard guard(m_lock);
  if (m_nState == SVC_UNAVAILABLE) return false;
  if (!Stop()) return false;
  // A service that was already stopped gets here too, after Stop's message. A refused start still
  // returns true and leaves the state at SVC_NOT_RUNNING.
  Start();
  return true;
}
