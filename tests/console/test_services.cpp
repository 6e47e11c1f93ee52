/*
 * Works on the real Service Control Manager with handles opened afresh for each call and closed on
 * return, so nothing is remembered between calls. Reading the state is the base: waiting polls it,
 * and removal uses it to decide whether a stop is needed. Installing runs a removal first, then
 * creates a demand-start service.
 */
#include "test_services.h"

#include <memory>
#include <type_traits>

namespace test_services {
namespace {

struct ServiceCloser {
  void operator()(SC_HANDLE h) const { CloseServiceHandle(h); }
};
using ServicePtr = std::unique_ptr<std::remove_pointer_t<SC_HANDLE>, ServiceCloser>;

ServicePtr OpenManager() {
  return ServicePtr(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
}

ServicePtr Open(const char* name) {
  ServicePtr manager = OpenManager();
  // The service handle stays usable after the manager's handle is closed on return.
  return ServicePtr(manager ? OpenServiceA(manager.get(), name, SERVICE_ALL_ACCESS) : nullptr);
}

}  // namespace

DWORD State(const char* name) {
  ServicePtr service = Open(name);
  SERVICE_STATUS status{};
  if (!service || !QueryServiceStatus(service.get(), &status)) return 0;
  return status.dwCurrentState;
}

bool WaitForState(const char* name, DWORD state, int ms) {
  const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(ms);
  // The state is read before the clock, so a wait of 0 ms still succeeds when the state is already
  // there.
  while (State(name) != state) {
    if (GetTickCount64() > end) return false;
    Sleep(50);
  }
  return true;
}

void RequestStop(const char* name) {
  ServicePtr service = Open(name);
  SERVICE_STATUS status{};
  if (service) ControlService(service.get(), SERVICE_CONTROL_STOP, &status);
}

void Remove(const char* name) {
  if (!Open(name)) return;
  if (State(name) != SERVICE_STOPPED) RequestStop(name);
  WaitForState(name, SERVICE_STOPPED);
  // Deletion takes effect once the last handle to the service is closed; this one closes as the if
  // statement ends.
  if (ServicePtr service = Open(name)) DeleteService(service.get());
}

DWORD Install(const char* name, const std::string& program, const std::string& args) {
  Remove(name);
  // The quotes keep a program path with spaces in one piece, apart from the arguments.
  std::string command = "\"" + program + "\"";
  if (!args.empty()) command += " " + args;
  ServicePtr manager = OpenManager();
  if (!manager) return GetLastError();
  ServicePtr service(CreateServiceA(manager.get(), name, name, SERVICE_ALL_ACCESS,
                                    SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
                                    SERVICE_ERROR_NORMAL, command.c_str(), nullptr, nullptr,
                                    nullptr, nullptr, nullptr));
  return service ? 0 : GetLastError();
}

}  // namespace test_services
