// The real console under Wine, driven from outside as a user would, with
// the test service registered as "QelmoMail" and "QelmoWeb".
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <string>
#include <vector>

#include "process.h"
#include "remote_window.h"
#include "res/resource.h"
#include "temp_dir.h"
#include "test_services.h"
#include "tray_screen.h"

namespace {

using testing_support::NativePath;

const UINT kTrayIcons[] = {IDI_TRAY_RUNNING, IDI_TRAY_STOPPED, IDI_TRAY_NOT_INSTALLED,
                           IDI_TRAY_ONE_RUNNING, IDI_TRAY_ONE_MISSING};

bool WaitFor(const std::function<bool()>& condition, int ms) {
  for (int waited = 0; waited <= ms; waited += 100) {
    if (condition()) return true;
    Sleep(100);
  }
  return false;
}

using test_services::Remove;

DWORD ServiceState(const char* pszName) { return test_services::State(pszName); }

void InstallService(const char* pszName, const std::string& strProgram) {
  ASSERT_EQ(test_services::Install(pszName, strProgram), 0u) << pszName;
}

std::string ForwardSlashes(std::string s) {
  for (char& c : s) {
    if (c == '\\') c = '/';
  }
  return s;
}

// The console installed as the mail server ships it: bin/Svcdeck.exe with
// bin/qelmoMail.conf recording the installation root.
class Installation {
 public:
  Installation() {
    std::string strRoot = m_dir.File("Mail");
    std::string strBin = strRoot + "\\bin";
    CreateDirectoryA(strRoot.c_str(), nullptr);
    CreateDirectoryA(strBin.c_str(), nullptr);
    m_strProgram = strBin + "\\Svcdeck.exe";
    CopyFileA(NativePath(SVCDECK_PATH).c_str(), m_strProgram.c_str(), FALSE);
    testing_support::WriteFile(strBin + "\\qelmoMail.conf", ForwardSlashes(strRoot) + "\r\n");
  }
  const std::string& Program() const { return m_strProgram; }

 private:
  testing_support::TempDir m_dir;
  std::string m_strProgram;
};

// One running console process.
class Console {
 public:
  explicit Console(const std::string& strProgram) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    std::string strCommand = "\"" + strProgram + "\"";
    if (!CreateProcessA(nullptr, strCommand.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &m_process)) {
      return;
    }
    // Ready once the window shows with its two rows.
    WaitFor([&] {
      m_hWnd = remote::FindConsole();
      return m_hWnd != nullptr && IsWindowVisible(m_hWnd) &&
             SendMessageA(List(IDC_SERVICE_LIST), LVM_GETITEMCOUNT, 0, 0) == 2;
    }, 20000);
  }
  ~Console() {
    if (m_process.hProcess == nullptr) return;
    if (!Ended(0)) {
      if (IsWindow(m_hWnd)) PostMessageA(m_hWnd, WM_CLOSE, 0, 0);
      if (!Ended(10000)) TerminateProcess(m_process.hProcess, 1);
    }
    CloseHandle(m_process.hThread);
    CloseHandle(m_process.hProcess);
  }
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  HWND Window() const { return m_hWnd; }
  HWND List(int nId) const { return GetDlgItem(m_hWnd, nId); }
  std::vector<std::string> Log() const { return remote::ListTexts(List(IDC_RESULT_LIST)); }
  bool Ended(DWORD dwMs) const { return WaitForSingleObject(m_process.hProcess, dwMs) == WAIT_OBJECT_0; }
  void Command(UINT nId) const { SendMessageA(m_hWnd, WM_COMMAND, nId, 0); }
  bool Enabled(int nId) const { return IsWindowEnabled(GetDlgItem(m_hWnd, nId)) != FALSE; }

 private:
  PROCESS_INFORMATION m_process{};
  HWND m_hWnd = nullptr;
};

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

void PressKey(WORD wKey) {
  INPUT keys[2]{};
  keys[0].type = keys[1].type = INPUT_KEYBOARD;
  keys[0].ki.wVk = keys[1].ki.wVk = wKey;
  keys[1].ki.dwFlags = KEYEVENTF_KEYUP;
  SendInput(2, keys, sizeof(INPUT));
}

// Clicks the close box at the right end of the window's caption.
void ClickCloseBox(HWND hWnd) {
  RECT rect;
  GetWindowRect(hWnd, &rect);
  int nFrame = GetSystemMetrics(SM_CXFIXEDFRAME);
  int nButton = GetSystemMetrics(SM_CXSIZE);
  int nCaption = GetSystemMetrics(SM_CYCAPTION);
  SetCursorPos(rect.right - nFrame - nButton / 2 - 1, rect.top + nFrame + nCaption / 2);
  Sleep(200);
  INPUT clicks[2]{};
  clicks[0].type = clicks[1].type = INPUT_MOUSE;
  clicks[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  clicks[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  SendInput(1, &clicks[0], sizeof(INPUT));
  Sleep(100);
  SendInput(1, &clicks[1], sizeof(INPUT));
}

bool StartsWith(const std::string& s, const std::string& strHead) {
  return s.rfind(strHead, 0) == 0 && s.size() == strHead.size() + 17;  // and a time stamp
}

class ConsoleEndToEndTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_hIcons = LoadLibraryExA(NativePath(SVCDECK_PATH).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  }
  UINT TrayIcon() {
    return ShownTrayIcon(s_hIcons, std::vector<UINT>(std::begin(kTrayIcons), std::end(kTrayIcons)));
  }
  // Opens the tray menu as a right click does; null when it does not open.
  HWND OpenTrayMenu(const Console& console) {
    PostMessageA(console.Window(), WM_TRAY_NOTIFY, IDR_MAINFRAME, WM_RBUTTONUP);
    HWND hMenu = nullptr;
    WaitFor([&] { return (hMenu = remote::OpenMenu(console.Window())) != nullptr; }, 5000);
    return hMenu;
  }
  void CloseTrayMenu(const Console& console) {
    remote::CloseMenu(console.Window());
    WaitFor([&] { return remote::OpenMenu(console.Window()) == nullptr; }, 3000);
  }

  static HMODULE s_hIcons;
  Installation m_installation;
};
HMODULE ConsoleEndToEndTest::s_hIcons = nullptr;

TEST_F(ConsoleEndToEndTest, DrivesTheTwoServices) {
  std::string strService = NativePath(TEST_SERVICE_PATH);
  InstallService("QelmoMail", strService);
  InstallService("QelmoWeb", strService);
  Console console(m_installation.Program());
  ASSERT_NE(console.Window(), nullptr);

  // Both stopped services come up by themselves, without log lines.
  EXPECT_TRUE(WaitFor([] {
    return ServiceState("QelmoMail") == SERVICE_RUNNING && ServiceState("QelmoWeb") == SERVICE_RUNNING;
  }, 5000));
  EXPECT_TRUE(console.Log().empty());
  EXPECT_TRUE(WaitFor([&] { return TrayIcon() == IDI_TRAY_RUNNING; }, 5000)) << TrayIcon();
  EXPECT_EQ(remote::ListImage(console.List(IDC_SERVICE_LIST), 0), 0);

  // A left click and the right button's press open nothing; its release does.
  PostMessageA(console.Window(), WM_TRAY_NOTIFY, IDR_MAINFRAME, WM_LBUTTONUP);
  PostMessageA(console.Window(), WM_TRAY_NOTIFY, IDR_MAINFRAME, WM_RBUTTONDOWN);
  Sleep(500);
  EXPECT_EQ(remote::OpenMenu(console.Window()), nullptr);
  ASSERT_NE(OpenTrayMenu(console), nullptr);
  CloseTrayMenu(console);

  // "停止" on the mail row: two lines, the result on top; it stays stopped.
  ASSERT_TRUE(console.Enabled(IDC_STOP));
  console.Command(IDC_STOP);
  std::vector<std::string> log = console.Log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_TRUE(StartsWith(log[0], "QelmoMail停止成功! ")) << log[0];
  EXPECT_TRUE(StartsWith(log[1], "QelmoMail正在停止...! ")) << log[1];
  Sleep(4500);
  EXPECT_EQ(ServiceState("QelmoMail"), static_cast<DWORD>(SERVICE_STOPPED));
  EXPECT_EQ(remote::ListImage(console.List(IDC_SERVICE_LIST), 0), 1);
  EXPECT_TRUE(WaitFor([&] { return TrayIcon() == IDI_TRAY_ONE_RUNNING; }, 3000)) << TrayIcon();

  // "开始" brings it back.
  console.Command(IDC_START);
  log = console.Log();
  ASSERT_EQ(log.size(), 4u);
  EXPECT_TRUE(StartsWith(log[0], "QelmoMail启动成功! ")) << log[0];
  EXPECT_TRUE(WaitFor([] { return ServiceState("QelmoMail") == SERVICE_RUNNING; }, 3000));

  // The tray menu's mail item, clicked, stops it; the console starts it again.
  HWND hMenu = OpenTrayMenu(console);
  ASSERT_NE(hMenu, nullptr);
  remote::ClickMenuItem(hMenu, 1, 4);
  EXPECT_TRUE(WaitFor([] { return ServiceState("QelmoMail") == SERVICE_STOPPED; }, 3000));
  EXPECT_TRUE(WaitFor([] { return ServiceState("QelmoMail") == SERVICE_RUNNING; }, 2600));
  EXPECT_EQ(console.Log().size(), 4u);

  // Enter, typed in the window with the focus on "最小化", presses nothing.
  SetForegroundWindow(console.Window());
  Sleep(300);
  PressKey(VK_RETURN);
  Sleep(700);
  EXPECT_TRUE(IsWindowVisible(console.Window()));
  EXPECT_EQ(console.Log().size(), 4u);

  // A click on the close box hides the window and empties the log.
  ClickCloseBox(console.Window());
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
  EXPECT_TRUE(WaitFor([&] { return TrayIcon() == 0; }, 5000)) << TrayIcon();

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
  Sleep(2500);  // a status tick
  EXPECT_EQ(remote::ListImage(console.List(IDC_SERVICE_LIST), 0), 2);
  EXPECT_EQ(remote::ListImage(console.List(IDC_SERVICE_LIST), 1), 2);
  for (int nId : {IDC_START, IDC_STOP, IDC_RESTART}) EXPECT_FALSE(console.Enabled(nId)) << nId;
  EXPECT_TRUE(WaitFor([&] { return TrayIcon() == IDI_TRAY_NOT_INSTALLED; }, 3000)) << TrayIcon();
  // The tray menu's first item, clicked, hides the window.
  HWND hMenu = OpenTrayMenu(console);
  ASSERT_NE(hMenu, nullptr);
  remote::ClickMenuItem(hMenu, 0, 4);
  EXPECT_TRUE(WaitFor([&] { return !IsWindowVisible(console.Window()); }, 3000));
  SendMessageA(console.Window(), WM_COMMAND, ID_TOGGLE_CONSOLE, 0);
  // The menu's exit item ends the console while its window is shown.
  hMenu = OpenTrayMenu(console);
  ASSERT_NE(hMenu, nullptr);
  remote::ClickMenuItem(hMenu, 3, 4);
  EXPECT_TRUE(console.Ended(10000));
}

}  // namespace
