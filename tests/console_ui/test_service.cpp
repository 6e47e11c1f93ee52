// A small Windows service for the console's end-to-end test and the demo:
// it runs until it is asked to stop. Registered under any name; the first
// argument after the program, if any, is how long the stop takes, in ms.
#include <windows.h>

#include <cstdlib>

namespace {

SERVICE_STATUS_HANDLE g_hStatus = nullptr;
HANDLE g_hStopped = nullptr;
DWORD g_dwStopDelayMs = 0;
char g_szName[256] = "TestService";

void Report(DWORD dwState) {
  SERVICE_STATUS status{};
  status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  status.dwCurrentState = dwState;
  status.dwControlsAccepted = dwState == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0;
  status.dwWaitHint = g_dwStopDelayMs + 1000;
  SetServiceStatus(g_hStatus, &status);
}

DWORD WINAPI Control(DWORD dwControl, DWORD, LPVOID, LPVOID) {
  if (dwControl == SERVICE_CONTROL_STOP || dwControl == SERVICE_CONTROL_SHUTDOWN) {
    Report(SERVICE_STOP_PENDING);
    SetEvent(g_hStopped);
  }
  return NO_ERROR;
}

void WINAPI ServiceMain(DWORD, LPSTR*) {
  g_hStatus = RegisterServiceCtrlHandlerExA(g_szName, Control, nullptr);
  if (g_hStatus == nullptr) return;
  Report(SERVICE_RUNNING);
  WaitForSingleObject(g_hStopped, INFINITE);
  Sleep(g_dwStopDelayMs);
  Report(SERVICE_STOPPED);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) g_dwStopDelayMs = static_cast<DWORD>(std::strtoul(argv[1], nullptr, 10));
  g_hStopped = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  // Own-process services ignore the name in the table.
  SERVICE_TABLE_ENTRYA table[] = {{g_szName, ServiceMain}, {nullptr, nullptr}};
  return StartServiceCtrlDispatcherA(table) ? 0 : 1;
}
