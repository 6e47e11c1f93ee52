#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "temp_dir.h"

// The real console program, installed and started as the mail server ships
// it, and watched from this process.

// Checks the condition every 100 ms until it holds or ms have passed.
bool WaitFor(const std::function<bool()>& condition, int ms);

// The console installed as the mail server ships it: bin/<file name> with
// bin/qelmoMail.conf recording the installation root, unless told otherwise.
class Installation {
 public:
  explicit Installation(const std::string& strFileName = "Svcdeck.exe",
                        bool bWithConfiguration = true);
  const std::string& Program() const { return m_strProgram; }

 private:
  testing_support::TempDir m_dir;
  std::string m_strProgram;
};

// A program started from here, the way a user starts one.
class StartedProgram {
 public:
  explicit StartedProgram(const std::string& strCommandLine);
  // Ends the process if it still runs.
  ~StartedProgram();
  StartedProgram(const StartedProgram&) = delete;
  StartedProgram& operator=(const StartedProgram&) = delete;

  bool Started() const { return m_process.hProcess != nullptr; }
  DWORD Id() const { return m_process.dwProcessId; }
  bool Ended(DWORD dwMs) const;
  // Asks the program to close through its window and waits for it.
  void Close(HWND hWnd);

 private:
  PROCESS_INFORMATION m_process{};
};

// One running console process, ended at the end of the test.
class Console {
 public:
  // Starts the program and, if told, waits until its window shows with its
  // two rows.
  explicit Console(const std::string& strProgram, bool bWaitShown = true);
  ~Console() { m_program.Close(Window()); }
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // Waits until the window shows with its two rows; false after ms.
  bool WaitShown(int ms);
  // The console's window, shown or hidden, once it exists.
  HWND Window() const;
  HWND List(int nId) const { return GetDlgItem(Window(), nId); }
  std::vector<std::string> Log() const;
  bool Ended(DWORD dwMs) const { return m_program.Ended(dwMs); }
  void Command(UINT nId) const { SendMessageA(Window(), WM_COMMAND, nId, 0); }
  bool Enabled(int nId) const { return IsWindowEnabled(GetDlgItem(Window(), nId)) != FALSE; }
  // Opens the tray menu as a right click on the icon does; null when it
  // does not open within 15 s.
  HWND OpenTrayMenu() const;
  // Closes the open tray menu from outside and waits until it has gone and
  // the console has left its menu loop.
  void CloseTrayMenu() const;

 private:
  StartedProgram m_program;
  mutable HWND m_hWnd = nullptr;  // found on first use
};

// Which of the console's tray icons the notification area shows; 0 when
// none of them. pCenter, if given, receives the icon's middle.
UINT ShownConsoleIcon(POINT* pCenter = nullptr);

// Types one key, as the keyboard would.
void PressKey(WORD wKey);
// Moves the mouse pointer to the point.
void MovePointer(POINT point);
// Moves the mouse to the point and clicks a button there.
void ClickAt(POINT point, bool bRight = false);
