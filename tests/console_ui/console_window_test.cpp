// The console window run in this process against services in memory: a
// second thread acts as the user while the window runs modally.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fake_service_manager.h"
#include "res/resource.h"
#include "svcdeck_dlg.h"
#include "ui/application.h"

namespace {

// One call to the notification area, copied field by field so that it stays readable after the
// caller's structure is gone.
struct TrayRequest {
  DWORD dwMessage;
  UINT uFlags;
  HICON hIcon;
  HWND hWnd;
  UINT uCallbackMessage;
  std::string strTip;
};

// Guards g_tray and g_bRefuseAdd: the window's thread makes the requests while the user's thread
// reads them and sets the flag.
std::mutex g_trayMutex;
std::vector<TrayRequest> g_tray;
bool g_bRefuseAdd = false;  // an area that still holds the icon refuses to add it

// Takes the place of Shell_NotifyIconA. The request is stored before the answer is worked out, so
// a refused add still shows up in g_tray; other messages succeed even while adds are refused.
BOOL WINAPI RecordTray(DWORD dwMessage, PNOTIFYICONDATAA pData) {
  std::lock_guard<std::mutex> guard(g_trayMutex);
  g_tray.push_back(
      {dwMessage, pData->uFlags, pData->hIcon, pData->hWnd, pData->uCallbackMessage, pData->szTip});
  return !(g_bRefuseAdd && dwMessage == NIM_ADD);
}

// Returns a copy, so the caller can look at it without the lock. At least one request must have
// been made, since back() on an empty vector is undefined.
TrayRequest LastTray() {
  std::lock_guard<std::mutex> guard(g_trayMutex);
  return g_tray.back();
}

std::size_t TrayRequests() {
  std::lock_guard<std::mutex> guard(g_trayMutex);
  return g_tray.size();
}

// The requests made since the first n.
std::vector<TrayRequest> TraySince(std::size_t n) {
  // n comes from an earlier TrayRequests(). It stays a valid start because the list only grows
  // during a test; SetUp is what clears it.
  std::lock_guard<std::mutex> guard(g_trayMutex);
  return std::vector<TrayRequest>(g_tray.begin() + static_cast<std::ptrdiff_t>(n), g_tray.end());
}

// LoadIconA hands out the same shared handle each time it loads the same resource of a module,
// which is why the tests can compare icons by handle.
HICON Icon(UINT nId) { return LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(nId)); }

// Stands in for the application object: exit closes the main window.
// What reaches it is read by the user's thread while the window runs.
class CTestApp : public CApplication {
 public:
  explicit CTestApp(CModalDialog* pMain) : CApplication(ID_APP_EXIT_COMMAND, ID_HELP_COMMAND) {
    m_pMainWnd = pMain;
  }
  bool InitInstance() override { return false; }
  bool OnCommand(UINT nId) override {
    {
      // The lock covers only the recording. It is released before the base class acts on the
      // command, so that Commands() on the user's thread never waits for that work.
      std::lock_guard<std::mutex> guard(m_mutex);
      m_commands.push_back(nId);
    }
    return CApplication::OnCommand(nId);
  }
  std::vector<UINT> Commands() {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_commands;
  }

 private:
  std::mutex m_mutex;
  std::vector<UINT> m_commands;
};

// Reads the log from top to bottom; the newest line is at index 0. The list can fill szText
// directly because the window lives in this process. Texts longer than 255 bytes are cut.
std::vector<std::string> LogLines(HWND hWnd) {
  HWND hList = GetDlgItem(hWnd, IDC_RESULT_LIST);
  std::vector<std::string> lines;
  int n = static_cast<int>(SendMessageA(hList, LVM_GETITEMCOUNT, 0, 0));
  for (int i = 0; i < n; ++i) {
    char szText[256] = "";
    LVITEMA item{};
    item.pszText = szText;
    item.cchTextMax = sizeof szText;
    SendMessageA(hList, LVM_GETITEMTEXTA, i, reinterpret_cast<LPARAM>(&item));
    lines.push_back(szText);
  }
  return lines;
}

// The tests expect picture 0 for a running service and 2 for one that is not installed.
int RowImage(HWND hWnd, int nRow) {
  LVITEMA item{};
  item.mask = LVIF_IMAGE;
  item.iItem = nRow;
  SendMessageA(GetDlgItem(hWnd, IDC_SERVICE_LIST), LVM_GETITEMA, 0,
               reinterpret_cast<LPARAM>(&item));
  return item.iImage;
}

bool ButtonEnabled(HWND hWnd, int nId) { return IsWindowEnabled(GetDlgItem(hWnd, nId)) != FALSE; }

// Sent, not posted: when it returns the window has dealt with the command, so a test may check the
// outcome on its next line.
void Command(HWND hWnd, UINT nId) { SendMessageA(hWnd, WM_COMMAND, nId, 0); }

// Waits up to ms for the condition, checking every 50 ms.
bool WaitFor(const std::function<bool()>& condition, int ms) {
  for (int waited = 0; waited <= ms; waited += 50) {
    if (condition()) return true;
    Sleep(50);
  }
  return false;
}

// True when the line is the head followed by exactly 17 more bytes, such as 37 bytes for a head of
// 20. The stamp's content is not looked at, only its length.
bool EndsWithStamp(const std::string& strLine, const std::string& strHead) {
  return strLine.rfind(strHead, 0) == 0 && strLine.size() == strHead.size() + 17;
}

struct MenuSeen {
  std::vector<std::string> texts;
  int nDefault = -1;
};

// Opens the tray menu as a right click does, reads it and closes it.
MenuSeen RightClickTray(HWND hWnd) {
  // Posted, since the window's thread stays in the menu's own loop until the menu closes. A sent
  // message would block this thread, which is the one that has to read and close the menu.
  PostMessageA(hWnd, WM_TRAY_NOTIFY, IDR_MAINFRAME, WM_RBUTTONUP);
  HWND hMenuWindow = nullptr;
  WaitFor(
      [&] {
        // #32768 is the system's window class for popup menus.
        hMenuWindow = FindWindowA("#32768", nullptr);
        return hMenuWindow != nullptr && IsWindowVisible(hMenuWindow);
      },
      5000);
  MenuSeen seen;
  // If no menu opened, the handle is null, the item count is -1 and the loop is skipped. The
  // caller then gets no texts and no default item, and its comparison fails.
  HMENU hMenu = reinterpret_cast<HMENU>(SendMessageA(hMenuWindow, MN_GETHMENU, 0, 0));
  for (int i = 0; i < GetMenuItemCount(hMenu); ++i) {
    char szText[128] = "";
    GetMenuStringA(hMenu, i, szText, sizeof szText, MF_BYPOSITION);
    seen.texts.push_back(szText);
  }
  // TRUE asks for a position instead of a command id, so 0 means the first item and -1 means that
  // there is no default.
  seen.nDefault = static_cast<int>(GetMenuDefaultItem(hMenu, TRUE, 0));
  // Ends the menu without choosing an item. Waiting for its window to go keeps a second call in
  // the same test from finding the old menu.
  SendMessageA(hWnd, WM_CANCELMODE, 0, 0);
  WaitFor([&] { return !IsWindowVisible(hMenuWindow); }, 3000);
  return seen;
}

class ConsoleWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    // The recorder's state is global and outlives a test, so each test starts with an empty list
    // and an area that accepts icons.
    std::lock_guard<std::mutex> guard(g_trayMutex);
    g_tray.clear();
    g_bRefuseAdd = false;
  }

  // Runs the window until the script has ended it, or closes it after the
  // script. Returns the dialog's result.
  INT_PTR Run(const std::function<void(HWND)>& script, bool bCloseAfter = true) {
    // Services, message boxes and tray are all replaced here, so no real service is touched and no
    // box holds up the modal loop. The alert and relocation texts are gathered without a lock,
    // because the tests read them only after Run has returned.
    CSvcdeckDlg dialog(
        m_manager, [this](const std::string& s) { m_alerts.push_back(s); }, RecordTray,
        [this](const std::string& s) { m_relocation.push_back(s); });
    CTestApp app(&dialog);
    dialog.SetCommandOwner(&app);
    m_pApp = &app;
    // The user's thread must be started first, as DoModal does not return until the window has
    // ended. The script waits for the window to be visible, not just for its handle, which exists
    // earlier.
    std::thread user([&] {
      HWND hWnd = nullptr;
      WaitFor([&] { return (hWnd = dialog.GetSafeHwnd()) != nullptr && IsWindowVisible(hWnd); },
              10000);
      script(hWnd);
      // A failed ASSERT inside a script leaves only the script, so the window is still closed here
      // and DoModal can return. IsWindow covers scripts that have ended the window themselves.
      if (bCloseAfter && IsWindow(hWnd)) SendMessageA(hWnd, WM_CLOSE, 0, 0);
    });
    INT_PTR nResult = dialog.DoModal();
    // The thread uses the dialog and the application object, both locals of this function, so it
    // has to finish before they are destroyed. The commands are copied out for the same reason,
    // and m_pApp is cleared so that it does not outlive its target.
    user.join();
    m_commands = app.Commands();
    m_pApp = nullptr;
    return nResult;
  }

  // Waits until the application object has taken n commands.
  bool WaitForCommands(std::size_t n) {
    // Usable only from a script, because m_pApp is null outside Run.
    return WaitFor([&] { return m_pApp->Commands().size() >= n; }, 5000);
  }

  CFakeServiceManager m_manager;
  std::vector<std::string> m_alerts;
  std::vector<std::string> m_relocation;
  std::vector<UINT> m_commands;  // what reached the application object
  CTestApp* m_pApp = nullptr;    // while the window runs
};

TEST_F(ConsoleWindowTest, StartsStoppedServicesByItselfWithoutLogging) {
  m_manager.Install("QelmoMail", SERVICE_STOPPED);
  m_manager.Install("QelmoWeb", SERVICE_STOPPED);
  Run([&](HWND hWnd) {
    EXPECT_EQ(SendMessageA(GetDlgItem(hWnd, IDC_SERVICE_LIST), LVM_GETITEMCOUNT, 0, 0), 2);
    EXPECT_TRUE(WaitFor(
        [&] {
          return m_manager.State("QelmoMail") == SERVICE_RUNNING &&
                 m_manager.State("QelmoWeb") == SERVICE_RUNNING;
        },
        4000));
    // Log lines belong to what the user does in the window; starts the console makes by itself
    // leave none.
    EXPECT_TRUE(LogLines(hWnd).empty());
    // The service state changes before the tray is told of it, so the picture is waited for, and
    // the tip is compared once that request has arrived.
    EXPECT_TRUE(WaitFor([&] { return LastTray().hIcon == Icon(IDI_TRAY_RUNNING); }, 3000));
    EXPECT_EQ(LastTray().strTip, "Mail服务正在运行\r\nweb配置服务正在运行");
    EXPECT_EQ(RowImage(hWnd, 0), 0);
  });
  // The missing configuration file was reported by the relocation.
  EXPECT_EQ(m_relocation.size(), 1u);
}

TEST_F(ConsoleWindowTest, TrayIconAddedWithWindowAndRemovedAtTheEnd) {
  m_manager.Install("QelmoMail", SERVICE_RUNNING);
  m_manager.Install("QelmoWeb", SERVICE_RUNNING);
  HWND hSeen = nullptr;
  Run([&](HWND hWnd) { hSeen = hWnd; });
  std::lock_guard<std::mutex> guard(g_trayMutex);
  // Two requests at least, so that the first and the last are different ones. This must be an
  // ASSERT, since front() and back() need a filled list.
  ASSERT_GE(g_tray.size(), 2u);
  EXPECT_EQ(g_tray.front().dwMessage, static_cast<DWORD>(NIM_ADD));
  EXPECT_EQ(g_tray.front().uFlags, static_cast<UINT>(NIF_ICON | NIF_TIP | NIF_MESSAGE));
  EXPECT_EQ(g_tray.front().hWnd, hSeen);
  EXPECT_EQ(g_tray.front().uCallbackMessage, 0x0401u);
  EXPECT_EQ(g_tray.back().dwMessage, static_cast<DWORD>(NIM_DELETE));
}

TEST_F(ConsoleWindowTest, TaskbarCreatedAddsTheIconAgainWithItsPictureAndTip) {
  m_manager.Install("QelmoMail", SERVICE_RUNNING);
  m_manager.Install("QelmoWeb", SERVICE_STOPPED);
  // The system gives the same number to everyone who registers this name, so the window recognises
  // the message sent here.
  const UINT nTaskbarCreated = RegisterWindowMessageA("TaskbarCreated");
  // The add the message made; a status refresh may come before or after it.
  auto AddFor = [&](HWND hWnd) -> std::optional<TrayRequest> {
    // The send returns once the window has handled the message, so its add lies at or after this
    // index. With 3 requests before, and then a modify and an add, indexes 3 and 4 are searched
    // and the one at 4 is returned.
    std::size_t nBefore = TrayRequests();
    SendMessageA(hWnd, nTaskbarCreated, 0, 0);
    for (const TrayRequest& r : TraySince(nBefore)) {
      if (r.dwMessage == NIM_ADD) return r;
    }
    return std::nullopt;
  };
  Run([&](HWND hWnd) {
    Command(hWnd, ID_TOGGLE_CONSOLE);  // hidden: the tray is the only way back
    std::optional<TrayRequest> found = AddFor(hWnd);
    ASSERT_TRUE(found.has_value());
    const TrayRequest& added = *found;
    EXPECT_EQ(added.uFlags, static_cast<UINT>(NIF_ICON | NIF_TIP | NIF_MESSAGE));
    EXPECT_EQ(added.hIcon, Icon(IDI_TRAY_ONE_RUNNING));
    EXPECT_EQ(added.strTip, "Mail服务正在运行\r\nweb配置服务停止运行");
    EXPECT_EQ(added.hWnd, hWnd);
    EXPECT_EQ(added.uCallbackMessage, 0x0401u);

    // The message without a restart: the area refuses a second add, and the
    // icon goes on following the states by changes.
    {
      std::lock_guard<std::mutex> guard(g_trayMutex);
      g_bRefuseAdd = true;
    }
    // The refused add is still recorded, so a value here shows that the console tried, not that it
    // succeeded.
    EXPECT_TRUE(AddFor(hWnd).has_value());
    std::size_t nSeen = TrayRequests();
    EXPECT_TRUE(WaitFor([&] { return TrayRequests() > nSeen; }, 3000));
    // After the refusal the console must go on treating its icon as present. Taking it for lost
    // would make the next request another add instead of a modify.
    EXPECT_EQ(LastTray().dwMessage, static_cast<DWORD>(NIM_MODIFY));
  });
}

TEST_F(ConsoleWindowTest, StopButtonLogsTwoLinesAndServiceStaysStopped) {
  m_manager.Install("QelmoMail", SERVICE_RUNNING);
  m_manager.Install("QelmoWeb", SERVICE_RUNNING);
  Run([&](HWND hWnd) {
    EXPECT_TRUE(WaitFor([&] { return ButtonEnabled(hWnd, IDC_STOP); }, 2000));
    EXPECT_FALSE(ButtonEnabled(hWnd, IDC_START));
    Command(hWnd, IDC_STOP);
    std::vector<std::string> lines = LogLines(hWnd);
    // The log puts new lines on top: the announcement was written first and has moved down to
    // index 1, below the result.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(EndsWithStamp(lines[0], "QelmoMail停止成功! ")) << lines[0];
    EXPECT_TRUE(EndsWithStamp(lines[1], "QelmoMail正在停止...! ")) << lines[1];
    EXPECT_TRUE(ButtonEnabled(hWnd, IDC_START));
    EXPECT_FALSE(ButtonEnabled(hWnd, IDC_STOP));
    // Every status tick redraws the tray: two ticks have had their chance
    // to start the service again.
    std::size_t nSeen = TrayRequests();
    // Counting requests ties the wait to the ticks themselves: with 5 seen so far, it ends at 7.
    // Only then does a service that is still stopped prove that the console respects the user's
    // stop.
    EXPECT_TRUE(WaitFor([&] { return TrayRequests() >= nSeen + 2; }, 6000));
    EXPECT_EQ(m_manager.State("QelmoMail"), static_cast<DWORD>(SERVICE_STOPPED));
    Command(hWnd, IDC_START);
    lines = LogLines(hWnd);
    // Each press adds two lines, so the stop's pair has moved down to indexes 2 and 3.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_TRUE(EndsWithStamp(lines[0], "QelmoMail启动成功! ")) << lines[0];
    EXPECT_TRUE(EndsWithStamp(lines[1], "QelmoMail正在启动...! ")) << lines[1];
    EXPECT_EQ(m_manager.State("QelmoMail"), static_cast<DWORD>(SERVICE_RUNNING));
  });
  EXPECT_TRUE(m_alerts.empty());
}

TEST_F(ConsoleWindowTest, TrayCommandTogglesWithoutLogAndKeepsRunning) {
  m_manager.Install("QelmoMail", SERVICE_RUNNING);
  m_manager.Install("QelmoWeb", SERVICE_STOPPED);
  Run([&](HWND hWnd) {
    // Unlike the stop button, a stop from the tray does not last: the service is seen stopped
    // right after the command and must be running again within 2.5 s.
    Command(hWnd, ID_TOGGLE_MAIL);
    EXPECT_EQ(m_manager.State("QelmoMail"), static_cast<DWORD>(SERVICE_STOPPED));
    EXPECT_TRUE(WaitFor([&] { return m_manager.State("QelmoMail") == SERVICE_RUNNING; }, 2500));
    EXPECT_TRUE(LogLines(hWnd).empty());
  });
}

TEST_F(ConsoleWindowTest, WebRowMovesButtonsAndDoubleClickOnEmptySpaceActsOnMail) {
  m_manager.Install("QelmoMail", SERVICE_RUNNING);
  m_manager.Install("QelmoWeb", SERVICE_STOPPED);
  Run([&](HWND hWnd) {
    HWND hList = GetDlgItem(hWnd, IDC_SERVICE_LIST);
    NMLISTVIEW changed{};
    // The notifications are built by hand as the list would send them. The pointer in lParam is
    // valid for the window because both threads share this process.
    changed.hdr = {hList, IDC_SERVICE_LIST, LVN_ITEMCHANGED};
    changed.iItem = 1;
    SendMessageA(hWnd, WM_NOTIFY, IDC_SERVICE_LIST, reinterpret_cast<LPARAM>(&changed));
    // Row 1 is the stopped web service, so start becomes available and stop does not, although the
    // mail service is running.
    EXPECT_TRUE(ButtonEnabled(hWnd, IDC_START));
    EXPECT_FALSE(ButtonEnabled(hWnd, IDC_STOP));
    NMITEMACTIVATE click{};
    click.hdr = {hList, IDC_SERVICE_LIST, NM_DBLCLK};
    // -1 is what the list reports for a click that hits no row. The mail service must be toggled
    // even though the web row was the last one chosen.
    click.iItem = -1;
    SendMessageA(hWnd, WM_NOTIFY, IDC_SERVICE_LIST, reinterpret_cast<LPARAM>(&click));
    EXPECT_EQ(m_manager.State("QelmoMail"), static_cast<DWORD>(SERVICE_STOPPED));
    std::vector<std::string> lines = LogLines(hWnd);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(EndsWithStamp(lines[0], "QelmoMail停止成功! ")) << lines[0];
    EXPECT_TRUE(IsWindowEnabled(hList));
  });
}

TEST_F(ConsoleWindowTest, CloseBoxHidesAndEmptiesLogTrayToggleKeepsIt) {
  m_manager.Install("QelmoMail", SERVICE_RUNNING);
  m_manager.Install("QelmoWeb", SERVICE_RUNNING);
  Run([&](HWND hWnd) {
    Command(hWnd, IDC_STOP);
    ASSERT_EQ(LogLines(hWnd).size(), 2u);
    Command(hWnd, ID_TOGGLE_CONSOLE);
    EXPECT_FALSE(IsWindowVisible(hWnd));
    Command(hWnd, ID_TOGGLE_CONSOLE);
    EXPECT_TRUE(IsWindowVisible(hWnd));
    EXPECT_EQ(LogLines(hWnd).size(), 2u);
    // The close box sends this command. It only hides the window, whereas a plain WM_CLOSE, as Run
    // sends it, ends the dialog.
    SendMessageA(hWnd, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_FALSE(IsWindowVisible(hWnd));
    EXPECT_TRUE(LogLines(hWnd).empty());
    EXPECT_TRUE(IsWindow(hWnd));  // still running
    Command(hWnd, ID_TOGGLE_CONSOLE);
    // Puts new lines in the log first; without them the log would already be empty and the last
    // check would prove nothing about the hide button.
    Command(hWnd, IDC_START);
    Command(hWnd, IDC_HIDE);
    EXPECT_FALSE(IsWindowVisible(hWnd));
    EXPECT_TRUE(LogLines(hWnd).empty());
  });
}

TEST_F(ConsoleWindowTest, NeitherServiceInstalled) {
  Run([&](HWND hWnd) {
    // No waiting here: the states must already have been asked for by the time the window is
    // visible.
    EXPECT_EQ(RowImage(hWnd, 0), 2);
    EXPECT_EQ(RowImage(hWnd, 1), 2);
    for (int nId : {IDC_START, IDC_STOP, IDC_RESTART}) EXPECT_FALSE(ButtonEnabled(hWnd, nId));
    TrayRequest last = LastTray();
    EXPECT_EQ(last.hIcon, Icon(IDI_TRAY_NOT_INSTALLED));
    EXPECT_EQ(last.strTip, "请确认Mail服务是否安装\r\n请确认web配置服务是否安装");
    NMITEMACTIVATE click{};
    click.hdr = {GetDlgItem(hWnd, IDC_SERVICE_LIST), IDC_SERVICE_LIST, NM_DBLCLK};
    click.iItem = 0;
    SendMessageA(hWnd, WM_NOTIFY, IDC_SERVICE_LIST, reinterpret_cast<LPARAM>(&click));
    std::vector<std::string> lines = LogLines(hWnd);
    // A double click still tries to start the missing service. The failure is reported in the log,
    // and the check after Run makes sure that no message box was raised.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(EndsWithStamp(lines[0], "QelmoMail启动失败! ")) << lines[0];
  });
  EXPECT_TRUE(m_alerts.empty());
}

TEST_F(ConsoleWindowTest, TrayMenuSaysWhatIsTrueWhenItOpens) {
  m_manager.Install("QelmoMail", SERVICE_RUNNING);
  m_manager.Install("QelmoWeb", SERVICE_STOPPED);
  Run([&](HWND hWnd) {
    MenuSeen seen = RightClickTray(hWnd);
    // The first item follows the window's visibility and the next two follow the services: a
    // running one is offered a stop, a stopped one a start. After the toggle and the exchanged
    // states below, all three must read the other way round.
    EXPECT_EQ(seen.texts, (std::vector<std::string>{"隐藏控制台(&H)", "停止Mail服务(&M)",
                                                    "启动Web服务(&C)", "退出控制台(&X)"}));
    EXPECT_EQ(seen.nDefault, 0);
    Command(hWnd, ID_TOGGLE_CONSOLE);
    // The states are asked afresh, not taken from the last query.
    m_manager.Install("QelmoMail", SERVICE_STOPPED);
    m_manager.Install("QelmoWeb", SERVICE_RUNNING);
    seen = RightClickTray(hWnd);
    EXPECT_EQ(seen.texts, (std::vector<std::string>{"显示控制台(&S)", "启动Mail服务(&M)",
                                                    "停止Web服务(&C)", "退出控制台(&X)"}));
  });
}

TEST_F(ConsoleWindowTest, ControlsInTabOrderWithTheirPlacesAndStyles) {
  m_manager.Install("QelmoMail", SERVICE_RUNNING);
  m_manager.Install("QelmoWeb", SERVICE_RUNNING);
  Run([&](HWND hWnd) {
    char szText[64] = "";
    GetWindowTextA(hWnd, szText, sizeof szText);
    EXPECT_STREQ(szText, "Qelmo控制台");
    LONG_PTR style = GetWindowLongPtrA(hWnd, GWL_STYLE);
    EXPECT_TRUE(style & WS_SYSMENU);
    EXPECT_FALSE(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX));
    EXPECT_TRUE(GetWindowLongPtrA(hWnd, GWL_EXSTYLE) & WS_EX_APPWINDOW);
    struct Control {
      int nId;
      const char* pszText;
      RECT units;  // x, y, width, height in dialog units
      bool bVisible;
    } controls[] = {
        {1006, "最小化", {294, 126, 50, 14}, true},
        {1008, "开始", {294, 56, 50, 14}, true},
        {1009, "停止", {294, 73, 50, 14}, true},
        {1010, "重新启动", {294, 90, 50, 14}, true},
        {1011, "服务", {294, 107, 50, 14}, true},
        {1012, "Connect", {294, 144, 50, 14}, false},
        {1013, "Disconnect", {294, 161, 50, 14}, false},
        {57665, "退出", {294, 179, 50, 14}, true},
        {1015, "", {7, 7, 337, 37}, true},
        {1007, "", {7, 57, 283, 65}, true},
        {1014, "", {7, 125, 283, 69}, true},
    };
    // The children are walked in their stacking order, which is also the dialog's tab order, so
    // the table has to list the controls in exactly that order.
    HWND hChild = GetWindow(hWnd, GW_CHILD);
    for (const Control& c : controls) {
      ASSERT_NE(hChild, nullptr);
      EXPECT_EQ(GetDlgCtrlID(hChild), c.nId);
      GetWindowTextA(hChild, szText, sizeof szText);
      if (c.nId != 1015) {
        EXPECT_STREQ(szText, c.pszText) << c.nId;
      }
      EXPECT_EQ(IsWindowVisible(hChild) != FALSE, c.bVisible) << c.nId;
      // Position and size are each turned into pixels on their own.
      RECT expected = c.units;
      MapDialogRect(hWnd, &expected);
      // Adding after the conversion keeps the rounding of position and size apart. At 7 pixels per
      // 4 horizontal units, 294 becomes 515 and 50 becomes 88, giving a right edge of 603, while
      // converting 344 in one go would give 602.
      expected.right += expected.left;
      expected.bottom += expected.top;
      RECT actual;
      GetWindowRect(hChild, &actual);
      // GetWindowRect answers in screen coordinates; the rectangle's two corners are moved into
      // the dialog's client area to match the expected values.
      MapWindowPoints(nullptr, hWnd, reinterpret_cast<POINT*>(&actual), 2);
      EXPECT_EQ(actual.left, expected.left) << c.nId;
      EXPECT_EQ(actual.top, expected.top) << c.nId;
      if (c.nId != 1015) {  // the banner takes its picture's size
        EXPECT_EQ(actual.right, expected.right) << c.nId;
        EXPECT_EQ(actual.bottom, expected.bottom) << c.nId;
      }
      hChild = GetWindow(hChild, GW_HWNDNEXT);
    }
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(hWnd, 1012)));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(hWnd, 1013)));
    EXPECT_EQ(GetWindowLongPtrA(GetDlgItem(hWnd, 1015), GWL_STYLE) & SS_TYPEMASK, SS_BITMAP);
    LONG_PTR listStyle = GetWindowLongPtrA(GetDlgItem(hWnd, 1007), GWL_STYLE);
    EXPECT_EQ(listStyle & LVS_TYPEMASK, LVS_LIST);
    // With this style the list does not destroy its image lists when it is destroyed itself.
    EXPECT_TRUE(listStyle & LVS_SHAREIMAGELISTS);
    EXPECT_EQ(GetWindowLongPtrA(GetDlgItem(hWnd, 1014), GWL_STYLE) & LVS_TYPEMASK, LVS_REPORT);
    EXPECT_EQ(SendMessageA(GetDlgItem(hWnd, 1007), LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0), 0x223);
    EXPECT_EQ(SendMessageA(GetDlgItem(hWnd, 1014), LVM_GETCOLUMNWIDTH, 0, 0), 300);
  });
}

TEST_F(ConsoleWindowTest, MinimisedByOthersItShowsItsIcon) {
  m_manager.Install("QelmoMail", SERVICE_RUNNING);
  m_manager.Install("QelmoWeb", SERVICE_RUNNING);
  Run([&](HWND hWnd) {
    HICON hMain = Icon(IDR_MAINFRAME);
    EXPECT_EQ(reinterpret_cast<HICON>(SendMessageA(hWnd, WM_GETICON, ICON_BIG, 0)), hMain);
    EXPECT_EQ(reinterpret_cast<HICON>(SendMessageA(hWnd, WM_GETICON, ICON_SMALL, 0)), hMain);
    EXPECT_EQ(reinterpret_cast<HICON>(SendMessageA(hWnd, WM_QUERYDRAGICON, 0, 0)), hMain);
    ShowWindow(hWnd, SW_MINIMIZE);
    EXPECT_TRUE(IsIconic(hWnd));
    // Painting while minimised must neither fail nor end the window.
    RedrawWindow(hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    ShowWindow(hWnd, SW_RESTORE);
    EXPECT_TRUE(IsWindowVisible(hWnd));
  });
}

TEST_F(ConsoleWindowTest, WaysToEndTheConsole) {
  m_manager.Install("QelmoMail", SERVICE_RUNNING);
  m_manager.Install("QelmoWeb", SERVICE_RUNNING);
  // The exit command goes through the application object.
  EXPECT_EQ(Run([](HWND hWnd) { Command(hWnd, ID_APP_EXIT_COMMAND); }, false), IDCANCEL);
  // Passing false leaves the ending to the script, so the result shows which way the window ended:
  // IDOK here, IDCANCEL for the exit command and Escape.
  EXPECT_EQ(Run([](HWND hWnd) { Command(hWnd, IDC_ACCEPT); }, false), IDOK);
  // Escape pressed in the window, through the window's own message loop.
  EXPECT_EQ(
      Run([](HWND hWnd) { PostMessageA(GetDlgItem(hWnd, IDC_HIDE), WM_KEYDOWN, VK_ESCAPE, 0); },
          false),
      IDCANCEL);
  // F1 asks the application for help, which changes nothing.
  Run([&](HWND hWnd) {
    // Keys are posted so that they pass through the window's message loop, where dialog keys are
    // handled. A sent key would go straight to the button and skip that step.
    PostMessageA(GetDlgItem(hWnd, IDC_HIDE), WM_KEYDOWN, VK_F1, 0);
    EXPECT_TRUE(WaitForCommands(1));
    EXPECT_TRUE(IsWindowVisible(hWnd));
  });
  // Run takes the commands over after the window has ended, so this also shows that closing it
  // sent nothing more to the application object.
  EXPECT_EQ(m_commands, std::vector<UINT>{ID_HELP_COMMAND});
  // Enter does nothing: the window is still there afterwards. The F1
  // behind it shows when the window has taken both keys, in their order.
  Run([&](HWND hWnd) {
    PostMessageA(GetDlgItem(hWnd, IDC_HIDE), WM_KEYDOWN, VK_RETURN, 0);
    PostMessageA(GetDlgItem(hWnd, IDC_HIDE), WM_KEYDOWN, VK_F1, 0);
    EXPECT_TRUE(WaitForCommands(1));
    EXPECT_TRUE(IsWindowVisible(hWnd));
  });
  // Had Enter reached the application as a command, its id would stand in front of the help
  // command.
  EXPECT_EQ(m_commands, std::vector<UINT>{ID_HELP_COMMAND});
}

}  // namespace
