/*
 * Runs the console as a separate process out of a temporary directory and works it from outside
 * with window messages, injected mouse and key events and polling. Installation lays out the
 * files, StartedProgram owns the process handles, and Console joins a started program to its main
 * window, which it looks up on demand. The Installation has to outlive the Console started from
 * it, because its directory holds the running program. Since the other process answers in its own
 * time, nearly every step ends in WaitFor instead of assuming an immediate effect.
 */
#include "console_process.h"

#include <commctrl.h>

#include "process.h"
#include "remote_window.h"
#include "res/resource.h"
#include "tray_screen.h"

namespace {

std::string ForwardSlashes(std::string s) {
  for (char& c : s) {
    if (c == '\\') c = '/';
  }
  return s;
}

// One mouse event at a point of the screen: the point travels with the
// event, so a pointer position the system has not taken yet cannot send
// the button elsewhere.
void SendMouseAt(POINT point, DWORD dwFlags) {
  INPUT input{};
  input.type = INPUT_MOUSE;
  // Absolute coordinates divide the screen into 65536 steps. Adding 65535 picks the last step
  // inside the wanted pixel, so scaling back down cannot land one pixel short: at width 1920, x =
  // 100 gives 3447, and 3447 * 1920 / 65536 is 100.98, still pixel 100.
  input.mi.dx = static_cast<LONG>((point.x * 65536LL + 65535) / GetSystemMetrics(SM_CXSCREEN));
  input.mi.dy = static_cast<LONG>((point.y * 65536LL + 65535) / GetSystemMetrics(SM_CYSCREEN));
  input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | dwFlags;
  SendInput(1, &input, sizeof input);
}

}  // namespace

bool WaitFor(const std::function<bool()>& condition, int ms) {
  // Only the sleeps are counted, not the time the condition takes. The condition is checked at
  // least once, even with ms = 0.
  for (int waited = 0; waited <= ms; waited += 100) {
    if (condition()) return true;
    Sleep(100);
  }
  return false;
}

Installation::Installation(const std::string& strFileName, bool bWithConfiguration) {
  std::string strRoot = m_dir.File("Mail");
  std::string strBin = strRoot + "\\bin";
  CreateDirectoryA(strRoot.c_str(), nullptr);
  CreateDirectoryA(strBin.c_str(), nullptr);
  m_strProgram = strBin + "\\" + strFileName;
  CopyFileA(testing_support::NativePath(SVCDECK_PATH).c_str(), m_strProgram.c_str(), FALSE);
  if (bWithConfiguration) {
    testing_support::WriteFile(strBin + "\\qelmoMail.conf", ForwardSlashes(strRoot) + "\r\n");
  }
}

StartedProgram::StartedProgram(const std::string& strCommandLine) {
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  std::string strCommand = strCommandLine;
  if (!CreateProcessA(nullptr, strCommand.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &m_process)) {
    // A null process handle is what Started() tests, and the other methods rely on it.
    m_process = PROCESS_INFORMATION{};
  }
}

StartedProgram::~StartedProgram() {
  if (!Started()) return;
  if (!Ended(0)) TerminateProcess(m_process.hProcess, 1);
  CloseHandle(m_process.hThread);
  CloseHandle(m_process.hProcess);
}

bool StartedProgram::Ended(DWORD dwMs) const {
  return Started() && WaitForSingleObject(m_process.hProcess, dwMs) == WAIT_OBJECT_0;
}

void StartedProgram::Close(HWND hWnd) {
  if (!Started() || Ended(0)) return;
  if (IsWindow(hWnd)) PostMessageA(hWnd, WM_CLOSE, 0, 0);
  // The result is not needed: a process still running after 10 s is terminated by the destructor.
  Ended(10000);
}

Console::Console(const std::string& strProgram, bool bWaitShown)
    : m_program("\"" + strProgram + "\"") {
  if (bWaitShown) WaitShown(20000);
}

bool Console::WaitShown(int ms) {
  return WaitFor(
      [&] {
        return Window() != nullptr && IsWindowVisible(Window()) &&
               SendMessageA(List(IDC_SERVICE_LIST), LVM_GETITEMCOUNT, 0, 0) == 2;
      },
      ms);
}

HWND Console::Window() const {
  // A null result is not kept, so callers can poll until the window exists; a handle once found is
  // reused.
  if (m_hWnd == nullptr && m_program.Started()) m_hWnd = remote::FindConsole(m_program.Id());
  return m_hWnd;
}

std::vector<std::string> Console::Log() const { return remote::ListTexts(List(IDC_RESULT_LIST)); }

HWND Console::OpenTrayMenu() const {
  // Posted, because a sent message would not return until the menu had been closed again.
  PostMessageA(Window(), WM_TRAY_NOTIFY, IDR_MAINFRAME, WM_RBUTTONUP);
  HWND hMenu = nullptr;
  WaitFor([&] { return (hMenu = remote::OpenMenu(Window())) != nullptr; }, 15000);
  return hMenu;
}

void Console::CloseTrayMenu() const {
  remote::CloseMenu(Window());
  WaitFor(
      [&] { return remote::OpenMenu(Window()) == nullptr && remote::MenuTrackingEnded(Window()); },
      10000);
}

UINT ShownConsoleIcon(POINT* pCenter) {
  // The pictures come from the program's own resources.
  static const HMODULE hIcons = LoadLibraryExA(testing_support::NativePath(SVCDECK_PATH).c_str(),
                                               nullptr, LOAD_LIBRARY_AS_DATAFILE);
  return ShownTrayIcon(hIcons,
                       {IDI_TRAY_RUNNING, IDI_TRAY_STOPPED, IDI_TRAY_NOT_INSTALLED,
                        IDI_TRAY_ONE_RUNNING, IDI_TRAY_ONE_MISSING},
                       pCenter);
}

void PressKey(WORD wKey) {
  INPUT keys[2]{};
  keys[0].type = keys[1].type = INPUT_KEYBOARD;
  keys[0].ki.wVk = keys[1].ki.wVk = wKey;
  keys[1].ki.dwFlags = KEYEVENTF_KEYUP;
  SendInput(2, keys, sizeof(INPUT));
}

void MovePointer(POINT point) { SendMouseAt(point, 0); }

void ClickAt(POINT point, bool bRight) {
  MovePointer(point);
  // The window under the pointer sees it arrive before the button goes down.
  WaitFor(
      [&] {
        POINT now{};
        return GetCursorPos(&now) && now.x == point.x && now.y == point.y;
      },
      2000);
  // Sent even if the pointer has not arrived after 2 s, as the event carries its own position.
  SendMouseAt(point, bRight ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_LEFTDOWN);
  SendMouseAt(point, bRight ? MOUSEEVENTF_RIGHTUP : MOUSEEVENTF_LEFTUP);
}
