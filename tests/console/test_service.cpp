// A real Windows service for the controller's tests. Options, given in
// the service's command line (its binPath):
//   --stop-delay MS   stays stop-pending this long after a stop request
//   --quit-after MS   runs this long, then stops by itself, as a service
//                     that fails soon after it started
#include <windows.h>

#include <cstdlib>
#include <cstring>

namespace {

SERVICE_STATUS_HANDLE g_hStatus = nullptr;
SERVICE_STATUS g_status{};
HANDLE g_hStopRequested = nullptr;
DWORD g_dwStopDelayMs = 0;
DWORD g_dwQuitAfterMs = INFINITE;

void Report(DWORD dwState, DWORD dwWaitHint = 0) {
  g_status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  g_status.dwCurrentState = dwState;
  g_status.dwControlsAccepted = dwState == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0;
  g_status.dwWin32ExitCode = NO_ERROR;
  g_status.dwWaitHint = dwWaitHint;
  if (dwState == SERVICE_STOP_PENDING) ++g_status.dwCheckPoint;
  else g_status.dwCheckPoint = 0;
  SetServiceStatus(g_hStatus, &g_status);
}

DWORD WINAPI Handler(DWORD dwControl, DWORD, LPVOID, LPVOID) {
  if (dwControl == SERVICE_CONTROL_STOP) {
    Report(SERVICE_STOP_PENDING, g_dwStopDelayMs + 1000);
    SetEvent(g_hStopRequested);
  }
  return NO_ERROR;
}

void WINAPI ServiceMain(DWORD, LPSTR*) {
  g_hStatus = RegisterServiceCtrlHandlerExA("", Handler, nullptr);
  if (!g_hStatus) return;
  Report(SERVICE_RUNNING);
  if (WaitForSingleObject(g_hStopRequested, g_dwQuitAfterMs) == WAIT_TIMEOUT) {
    Report(SERVICE_STOPPED);
    return;
  }
  // Slow to stop: keeps reporting stop-pending, as a mail server flushing
  // its queues would.
  for (DWORD dwWaited = 0; dwWaited < g_dwStopDelayMs; dwWaited += 250) {
    Sleep(250);
    Report(SERVICE_STOP_PENDING, g_dwStopDelayMs + 1000);
  }
  Report(SERVICE_STOPPED);
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--stop-delay") == 0 && i + 1 < argc)
      g_dwStopDelayMs = static_cast<DWORD>(std::strtoul(argv[++i], nullptr, 10));
    else if (std::strcmp(argv[i], "--quit-after") == 0 && i + 1 < argc)
      g_dwQuitAfterMs = static_cast<DWORD>(std::strtoul(argv[++i], nullptr, 10));
  }
  g_hStopRequested = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  char szName[] = "";
  SERVICE_TABLE_ENTRYA table[] = {{szName, ServiceMain}, {nullptr, nullptr}};
  return StartServiceCtrlDispatcherA(table) ? 0 : 1;
}
