#pragma once

#include <windows.h>

#include <string>

// Services registered by the tests in their own Wine prefix, reached
// through the real Service Control Manager.
namespace test_services {

// The service's current state, or 0 when it is missing or cannot be queried.
DWORD State(const char* name);

// Waits up to `ms` milliseconds for the state; false when it never came.
bool WaitForState(const char* name, DWORD state, int ms = 15000);

// Asks the service to stop, without waiting for it.
void RequestStop(const char* name);

// Stops the service if it runs, waits for that, and deletes it.
void Remove(const char* name);

// Registers `program` with `args` under `name`, replacing any earlier
// service of that name. Returns 0, or the system's error code.
DWORD Install(const char* name, const std::string& program, const std::string& args = "");

}  // namespace test_services
