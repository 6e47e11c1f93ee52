// The real console under Wine, driven from outside as a user would, with
// the test service registered as "QelmoMail" and "QelmoWeb".
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

#include "console_process.h"
#include "process.h"
#include "remote_window.h"
#include "res/resource.h"
#include "test_services.h"

namespace {

using testing_support::NativePath;

using test_services::Remove;

DWORD ServiceState(const char* pszName) { return test_services::State(pszName); }

void InstallService(const char* pszName, const std::string& strProgram) {
  ASSERT_EQ(test_services::Install(pszName, strProgram), 0u) << pszName;
}

// Runs a program that should end by itself: its exit code, or -1 when it
// had to be ended after ms.
int RunBriefly(const std::string& strProgram, DWORD dwMs) {
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  std::string strCommand = "\"" + strProgram + "\"";
  if (!CreateProcessA(nullptr, strCommand.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    return -1;
  }
  DWORD dwCode = static_cast<DWORD>(-1);
  if (WaitForSingleObject(process.hProcess, dwMs) == WAIT_OBJECT_0) {
    GetExitCodeProcess(process.hProcess, &dwCode);
  } else {
    TerminateProcess(process.hProcess, 1);
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(dwCode);
}

// The middle of the close box at the right end of the window's caption.
POINT CloseBoxPoint(HWND hWnd) {
  RECT rect;
  GetWindowRect(hWnd, &rect);
  int nFrame = GetSystemMetrics(SM_CXFIXEDFRAME);
  int nButton = GetSystemMetrics(SM_CXSIZE);
  int nCaption = GetSystemMetrics(SM_CYCAPTION);
  return {rect.right - nFrame - nButton / 2 - 1, rect.top + nFrame + nCaption / 2};
}

bool StartsWith(const std::string& s, const std::string& strHead) {
  return s.rfind(strHead, 0) == 0 && s.size() == strHead.size() + 17;  // and a time stamp
}

class ConsoleEndToEndTest : public testing::Test {
 protected:
  Installation m_installation;
};

TEST_F(ConsoleEndToEndTest, DrivesTheTwoServices) {
  std::string strService = NativePath(TEST_SERVICE_PATH);
  InstallService("QelmoMail", strService);
  InstallService("QelmoWeb", strService);
  Console console(m_installation.Program());
  ASSERT_NE(console.Window(), nullptr);

  // Both stopped services come up by themselves, without log lines.
  EXPECT_TRUE(WaitFor(
      [] {
        return ServiceState("QelmoMail") == SERVICE_RUNNING &&
               ServiceState("QelmoWeb") == SERVICE_RUNNING;
      },
      5000));
  EXPECT_TRUE(console.Log().empty());
  EXPECT_TRUE(WaitFor([&] { return ShownConsoleIcon() == IDI_TRAY_RUNNING; }, 5000))
      << ShownConsoleIcon();
  EXPECT_EQ(remote::ListImage(console.List(IDC_SERVICE_LIST), 0), 0);

  // A left click and the right button's press open nothing; its release
  // does. The console takes posted messages in order: once the toggle
  // behind them has hidden the window, both have been answered.
  PostMessageA(console.Window(), WM_TRAY_NOTIFY, IDR_MAINFRAME, WM_LBUTTONUP);
  PostMessageA(console.Window(), WM_TRAY_NOTIFY, IDR_MAINFRAME, WM_RBUTTONDOWN);
  PostMessageA(console.Window(), WM_COMMAND, ID_TOGGLE_CONSOLE, 0);
  EXPECT_TRUE(WaitFor([&] { return !IsWindowVisible(console.Window()); }, 3000));
  EXPECT_EQ(remote::OpenMenu(console.Window()), nullptr);
  console.Command(ID_TOGGLE_CONSOLE);
  ASSERT_NE(console.OpenTrayMenu(), nullptr);
  console.CloseTrayMenu();

  // "停止" on the mail row: two lines, the result on top; it stays stopped.
  ASSERT_TRUE(console.Enabled(IDC_STOP));
  console.Command(IDC_STOP);
  std::vector<std::string> log = console.Log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_TRUE(StartsWith(log[0], "QelmoMail停止成功! ")) << log[0];
  EXPECT_TRUE(StartsWith(log[1], "QelmoMail正在停止...! ")) << log[1];
  // Two status ticks would have started it again.
  EXPECT_FALSE(WaitFor([] { return ServiceState("QelmoMail") != SERVICE_STOPPED; }, 4500));
  EXPECT_EQ(remote::ListImage(console.List(IDC_SERVICE_LIST), 0), 1);
  EXPECT_TRUE(WaitFor([&] { return ShownConsoleIcon() == IDI_TRAY_ONE_RUNNING; }, 3000))
      << ShownConsoleIcon();

  // "开始" brings it back.
  console.Command(IDC_START);
  log = console.Log();
  ASSERT_EQ(log.size(), 4u);
  EXPECT_TRUE(StartsWith(log[0], "QelmoMail启动成功! ")) << log[0];
  EXPECT_TRUE(WaitFor([] { return ServiceState("QelmoMail") == SERVICE_RUNNING; }, 3000));

  // The tray menu's mail item, clicked, stops it; the console starts it again.
  HWND hMenu = console.OpenTrayMenu();
  ASSERT_NE(hMenu, nullptr);
  ClickAt(remote::MenuItemPoint(hMenu, 1, 4));
  EXPECT_TRUE(WaitFor([] { return ServiceState("QelmoMail") == SERVICE_STOPPED; }, 3000));
  EXPECT_TRUE(WaitFor([] { return ServiceState("QelmoMail") == SERVICE_RUNNING; }, 2600));
  EXPECT_EQ(console.Log().size(), 4u);

  // Enter, typed in the window with the focus on "最小化", presses nothing.
  SetForegroundWindow(console.Window());
  EXPECT_TRUE(WaitFor([&] { return GetForegroundWindow() == console.Window(); }, 3000));
  PressKey(VK_RETURN);
  // A press of "最小化" would hide the window and empty the log.
  EXPECT_FALSE(WaitFor(
      [&] { return !IsWindowVisible(console.Window()) || console.Log().size() != 4u; }, 1000));

  // A click on the close box hides the window and empties the log.
  ClickAt(CloseBoxPoint(console.Window()));
  EXPECT_TRUE(WaitFor([&] { return !IsWindowVisible(console.Window()); }, 3000));
  EXPECT_TRUE(console.Log().empty());
  EXPECT_FALSE(console.Ended(0));
  // A double click on the tray icon shows it again, a second one hides it.
  SendMessageA(console.Window(), WM_TRAY_NOTIFY, IDR_MAINFRAME, WM_LBUTTONDBLCLK);
  EXPECT_TRUE(IsWindowVisible(console.Window()));
  SendMessageA(console.Window(), WM_TRAY_NOTIFY, IDR_MAINFRAME, WM_LBUTTONDBLCLK);
  EXPECT_FALSE(IsWindowVisible(console.Window()));

  // A second start shows the hidden window and ends.
  EXPECT_EQ(RunBriefly(m_installation.Program(), 10000), 0);
  EXPECT_TRUE(IsWindowVisible(console.Window()));
  EXPECT_EQ(remote::CountConsoles(), 1);
  EXPECT_FALSE(console.Ended(0));

  // WM_CLOSE from another program ends it, and its tray icon goes.
  PostMessageA(console.Window(), WM_CLOSE, 0, 0);
  EXPECT_TRUE(console.Ended(10000));
  EXPECT_TRUE(WaitFor([&] { return ShownConsoleIcon() == 0; }, 5000)) << ShownConsoleIcon();

  // The console keeps no settings: nothing was written under its key.
  HKEY hKey = nullptr;
  EXPECT_NE(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\应用程序向导生成的本地应用程序", 0,
                          KEY_READ, &hKey),
            ERROR_SUCCESS);
  if (hKey != nullptr) RegCloseKey(hKey);
}

TEST_F(ConsoleEndToEndTest, NeitherServiceInstalled) {
  Remove("QelmoMail");
  Remove("QelmoWeb");
  Console console(m_installation.Program());
  ASSERT_NE(console.Window(), nullptr);
  EXPECT_TRUE(WaitFor(
      [&] {
        return remote::ListImage(console.List(IDC_SERVICE_LIST), 0) == 2 &&
               remote::ListImage(console.List(IDC_SERVICE_LIST), 1) == 2;
      },
      3000));
  for (int nId : {IDC_START, IDC_STOP, IDC_RESTART}) EXPECT_FALSE(console.Enabled(nId)) << nId;
  EXPECT_TRUE(WaitFor([&] { return ShownConsoleIcon() == IDI_TRAY_NOT_INSTALLED; }, 3000))
      << ShownConsoleIcon();
  // The tray menu's first item, clicked, hides the window.
  HWND hMenu = console.OpenTrayMenu();
  ASSERT_NE(hMenu, nullptr);
  ClickAt(remote::MenuItemPoint(hMenu, 0, 4));
  EXPECT_TRUE(WaitFor([&] { return !IsWindowVisible(console.Window()); }, 3000));
  SendMessageA(console.Window(), WM_COMMAND, ID_TOGGLE_CONSOLE, 0);
  // The menu's exit item ends the console while its window is shown.
  hMenu = console.OpenTrayMenu();
  ASSERT_NE(hMenu, nullptr);
  ClickAt(remote::MenuItemPoint(hMenu, 3, 4));
  EXPECT_TRUE(console.Ended(10000));
}

}  // namespace
