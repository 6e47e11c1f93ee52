// The real console under Wine: who owns its message boxes and what they are
// called, and how its tray menu and icon behave while its window is hidden.
#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "console_process.h"
#include "process.h"
#include "remote_window.h"
#include "res/resource.h"
#include "test_services.h"

namespace {

// Waits for a message box of the console; null when none shows within 20 s.
HWND WaitForBox(const Console& console) {
  HWND hBox = nullptr;
  WaitFor(
      [&] {
        return console.Window() != nullptr &&
               (hBox = remote::FindMessageBox(console.Window())) != nullptr;
      },
      20000);
  return hBox;
}

bool Holds(const std::vector<std::string>& texts, const std::string& strWanted) {
  return std::any_of(texts.begin(), texts.end(),
                     [&](const std::string& s) { return s.find(strWanted) != std::string::npos; });
}

// The box the console shows: owned by its window, which it disables, and
// captioned with the program's file name.
void ExpectOwnedBox(const Console& console, const std::string& strText, const char* pszWhen) {
  SCOPED_TRACE(pszWhen);
  HWND hBox = WaitForBox(console);
  ASSERT_NE(hBox, nullptr);
  EXPECT_EQ(GetWindow(hBox, GW_OWNER), console.Window());
  EXPECT_FALSE(IsWindowEnabled(console.Window()));
  EXPECT_EQ(remote::WindowText(hBox), "QelmoConsole");
  EXPECT_TRUE(Holds(remote::ChildTexts(hBox), strText)) << strText;
  // OK, and the console is enabled again.
  PostMessageA(hBox, WM_COMMAND, IDOK, 0);
  EXPECT_TRUE(WaitFor([&] { return !IsWindow(hBox) && IsWindowEnabled(console.Window()); }, 5000));
}

// Another program the user works in, its window in front of the console.
class OtherProgram {
 public:
  OtherProgram() : m_program("notepad.exe") {
    WaitFor(
        [&] {
          m_hWnd = remote::ShownWindowOf(m_program.Id());
          return m_hWnd != nullptr && GetForegroundWindow() == m_hWnd;
        },
        10000);
  }
  ~OtherProgram() { m_program.Close(m_hWnd); }
  OtherProgram(const OtherProgram&) = delete;
  OtherProgram& operator=(const OtherProgram&) = delete;
  HWND Window() const { return m_hWnd; }

 private:
  StartedProgram m_program;
  HWND m_hWnd = nullptr;
};

void InstallTestServices() {
  std::string strService = testing_support::NativePath(TEST_SERVICE_PATH);
  for (const char* pszName : {"QelmoMail", "QelmoWeb"}) {
    ASSERT_EQ(test_services::Install(pszName, strService), 0u) << pszName;
  }
}

void RemoveTestServices() {
  test_services::Remove("QelmoMail");
  test_services::Remove("QelmoWeb");
}

bool MenuClosed(const Console& console) {
  return WaitFor([&] { return remote::OpenMenu(console.Window()) == nullptr; }, 10000);
}

// Until a menu's loop has ended, its thread keeps the mouse, and a click
// meant for the tray icon would only end that loop.
bool NoMenuTracking(const Console& console, HWND hOther) {
  return WaitFor(
      [&] {
        return !remote::AnyMenuOpen() && remote::MenuTrackingEnded(console.Window()) &&
               remote::MenuTrackingEnded(hOther);
      },
      10000);
}

TEST(ConsoleAlertsEndToEnd, BoxesAreOwnedByTheConsoleAndNamedAfterItsFile) {
  InstallTestServices();
  // A renamed copy without its configuration file: the relocation's box
  // comes first, before the window shows.
  Installation installation("QelmoConsole.exe", false);
  Console console(installation.Program(), false);
  ExpectOwnedBox(console, "qelmoMail.conf", "relocation");
  ASSERT_TRUE(console.WaitShown(20000));
  ASSERT_TRUE(WaitFor(
      [] {
        return test_services::State("QelmoMail") == SERVICE_RUNNING &&
               test_services::State("QelmoWeb") == SERVICE_RUNNING;
      },
      8000));

  // "开始" on the running mail service, posted so that the box does not
  // hold this test up.
  console.Command(ID_TOGGLE_CONSOLE);
  ASSERT_FALSE(IsWindowVisible(console.Window()));
  PostMessageA(console.Window(), WM_COMMAND, IDC_START, 0);
  ExpectOwnedBox(console, "服务已经启动!!", "window hidden");

  console.Command(ID_TOGGLE_CONSOLE);
  ASSERT_TRUE(IsWindowVisible(console.Window()));
  OtherProgram other;
  ASSERT_NE(other.Window(), nullptr);
  ASSERT_EQ(GetForegroundWindow(), other.Window());
  PostMessageA(console.Window(), WM_COMMAND, IDC_START, 0);
  ExpectOwnedBox(console, "服务已经启动!!", "another window in front");
  RemoveTestServices();
}

// The console withdrawn to the notification area, with neither service
// installed.
class HiddenConsoleTest : public testing::Test {
 protected:
  void SetUp() override {
    RemoveTestServices();
    m_console.emplace(m_installation.Program());
    ASSERT_NE(m_console->Window(), nullptr);
    m_console->Command(ID_TOGGLE_CONSOLE);
    ASSERT_FALSE(IsWindowVisible(m_console->Window()));
  }
  // A pointer left resting on the icon shows its tip, which would lie over
  // the menu that the next test opens there.
  void TearDown() override {
    MovePointer({GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2});
  }

  Installation m_installation;
  std::optional<Console> m_console;
};

// Right-clicks the icon until the console's menu opens, as a user would
// click again when a click seems lost. Each click has long enough to come
// through a loaded machine, so that a late menu is not closed by the next
// click. Null when three clicks open nothing.
HWND RightClickForMenu(const Console& console, POINT icon) {
  HWND hMenu = nullptr;
  for (int nClick = 0; nClick < 3 && hMenu == nullptr; ++nClick) {
    ClickAt(icon, true);
    WaitFor([&] { return (hMenu = remote::OpenMenu(console.Window())) != nullptr; }, 8000);
  }
  return hMenu;
}

TEST_F(HiddenConsoleTest, TrayMenuClosesOnEscapeAndOnAClickElsewhere) {
  const Console& console = *m_console;
  POINT icon{};
  ASSERT_TRUE(WaitFor([&] { return ShownConsoleIcon(&icon) == IDI_TRAY_NOT_INSTALLED; }, 5000));
  // The user works in another program and right-clicks the icon.
  OtherProgram other;
  ASSERT_EQ(GetForegroundWindow(), other.Window());
  struct Round {
    const char* pszHow;
    bool bEscape;  // else a click elsewhere
  } rounds[] = {{"Escape", true}, {"a click elsewhere", false}, {"Escape again", true}};
  for (const Round& round : rounds) {
    SCOPED_TRACE(round.pszHow);
    ASSERT_TRUE(NoMenuTracking(console, other.Window()));
    const HWND hMenu = RightClickForMenu(console, icon);
    ASSERT_NE(hMenu, nullptr);
    if (round.bEscape) {
      PressKey(VK_ESCAPE);
    } else {
      // On the bare desktop: a click on the other program's menu bar would
      // open a menu of its own.
      ClickAt(remote::EmptyDesktopPoint(hMenu));
    }
    EXPECT_TRUE(MenuClosed(console));
    console.CloseTrayMenu();  // so that a failure here leaves no menu open
  }

  // Nothing was chosen: the next double click on the icon shows the window.
  EXPECT_FALSE(IsWindowVisible(console.Window()));
  SendMessageA(console.Window(), WM_TRAY_NOTIFY, IDR_MAINFRAME, WM_LBUTTONDBLCLK);
  EXPECT_TRUE(IsWindowVisible(console.Window()));
  EXPECT_FALSE(console.Ended(0));
}

TEST_F(HiddenConsoleTest, IconComesBackWhenTheTaskbarIsCreatedAnew) {
  const Console& console = *m_console;
  ASSERT_TRUE(WaitFor([] { return ShownConsoleIcon() == IDI_TRAY_NOT_INSTALLED; }, 5000));

  const UINT nTaskbarCreated = RegisterWindowMessageA("TaskbarCreated");
  // Left alone, the console puts a lost icon back only at its second status
  // refresh after the loss, more than 2 s later: an icon back sooner was
  // added for the broadcast. A slow machine gets three tries.
  bool bBackForTheBroadcast = false;
  for (int nTry = 0; nTry < 3 && !bBackForTheBroadcast; ++nTry) {
    // A restarted taskbar holds none of the icons of the one before.
    NOTIFYICONDATAA data{};
    data.cbSize = sizeof data;
    data.hWnd = console.Window();
    data.uID = IDR_MAINFRAME;
    DWORD dwLost = GetTickCount();
    ASSERT_TRUE(Shell_NotifyIconA(NIM_DELETE, &data));
    ASSERT_TRUE(WaitFor([] { return ShownConsoleIcon() == 0; }, 3000));
    PostMessageA(HWND_BROADCAST, nTaskbarCreated, 0, 0);
    ASSERT_TRUE(WaitFor([] { return ShownConsoleIcon() == IDI_TRAY_NOT_INSTALLED; }, 6000));
    bBackForTheBroadcast = GetTickCount() - dwLost < 2000;
  }
  EXPECT_TRUE(bBackForTheBroadcast);
}

}  // namespace
