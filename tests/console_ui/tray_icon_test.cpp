// The tray icon's requests to the notification area, watched through the
// replaceable call.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "res/resource.h"
#include "tray_icon.h"

namespace {

// A copy of what one call passed. The tray icon goes on changing its structure after the call, so
// keeping the pointer would show later values.
struct Request {
  DWORD dwMessage;
  UINT uFlags;
  HICON hIcon;
  std::string strTip;
  DWORD cbSize;
};

// The recorder is a plain function without a context argument, so the log and the chosen answer
// have to be globals; SetUp resets both so that tests do not affect each other.
std::vector<Request> g_requests;
BOOL g_bSucceed = TRUE;

BOOL WINAPI RecordNotify(DWORD dwMessage, PNOTIFYICONDATAA pData) {
  g_requests.push_back({dwMessage, pData->uFlags, pData->hIcon, pData->szTip, pData->cbSize});
  return g_bSucceed;
}

class TrayIconTest : public testing::Test {
 protected:
  void SetUp() override {
    g_requests.clear();
    g_bSucceed = TRUE;
  }
  // LoadIconA returns a shared handle, the same on every load of one icon, so handles can be
  // compared for equality and must not be destroyed.
  HICON Icon(UINT nId) { return LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(nId)); }
};

TEST_F(TrayIconTest, StartsWithoutIconAndEmptyTip) {
  CTrayIcon tray(IDR_MAINFRAME, RecordNotify);
  EXPECT_EQ(tray.m_notifyData.uID, 128u);
  EXPECT_EQ(tray.m_notifyData.hIcon, nullptr);
  EXPECT_STREQ(tray.m_notifyData.szTip, "");
  EXPECT_EQ(tray.m_notifyData.cbSize, static_cast<DWORD>(NOTIFYICONDATAA_V3_SIZE));
}

// The inner block ends the tray's life before the requests are counted, so the count of three also
// shows that destroying it after the removal sends nothing more.
TEST_F(TrayIconTest, AddsOnceThenModifiesThenDeletes) {
  HWND hWnd = GetDesktopWindow();
  {
    CTrayIcon tray(IDR_MAINFRAME, RecordNotify);
    tray.m_notifyData.hWnd = hWnd;
    tray.m_notifyData.uCallbackMessage = WM_TRAY_NOTIFY;
    EXPECT_TRUE(tray.UpdateIcon(Icon(IDI_TRAY_RUNNING), "first"));
    EXPECT_TRUE(tray.UpdateIcon(Icon(IDI_TRAY_STOPPED), "second"));
    EXPECT_TRUE(tray.UpdateIcon(nullptr, nullptr));
    EXPECT_EQ(tray.m_notifyData.hIcon, nullptr);
    // Nothing is shown: removing again makes no request.
    EXPECT_TRUE(tray.UpdateIcon(nullptr, "ignored"));
  }
  ASSERT_EQ(g_requests.size(), 3u);
  const UINT all = NIF_ICON | NIF_TIP | NIF_MESSAGE;
  EXPECT_EQ(g_requests[0].dwMessage, static_cast<DWORD>(NIM_ADD));
  EXPECT_EQ(g_requests[0].uFlags, all);
  EXPECT_EQ(g_requests[0].hIcon, Icon(IDI_TRAY_RUNNING));
  EXPECT_EQ(g_requests[0].strTip, "first");
  EXPECT_EQ(g_requests[1].dwMessage, static_cast<DWORD>(NIM_MODIFY));
  EXPECT_EQ(g_requests[1].uFlags, all);
  EXPECT_EQ(g_requests[1].strTip, "second");
  EXPECT_EQ(g_requests[2].dwMessage, static_cast<DWORD>(NIM_DELETE));
  // Removal is asked for with a null icon, so NIF_ICON is absent, yet the field still holds the
  // previous handle during the call and becomes null only afterwards.
  EXPECT_EQ(g_requests[2].uFlags, static_cast<UINT>(NIF_TIP | NIF_MESSAGE));
  EXPECT_EQ(g_requests[2].hIcon, Icon(IDI_TRAY_STOPPED));  // kept for the call
}

// A callback message without a window does not bring NIF_MESSAGE; the test above, which sets both,
// gets it.
TEST_F(TrayIconTest, FlagsFollowTipAndWindow) {
  CTrayIcon tray(IDR_MAINFRAME, RecordNotify);
  // No window, no callback, no tip yet: the icon alone.
  tray.UpdateIcon(Icon(IDI_TRAY_RUNNING), nullptr);
  tray.m_notifyData.uCallbackMessage = WM_TRAY_NOTIFY;  // message without window
  tray.UpdateIcon(Icon(IDI_TRAY_RUNNING), "tip");
  // A null tip keeps the previous one and still sends it.
  tray.UpdateIcon(Icon(IDI_TRAY_RUNNING), nullptr);
  ASSERT_EQ(g_requests.size(), 3u);
  EXPECT_EQ(g_requests[0].uFlags, static_cast<UINT>(NIF_ICON));
  EXPECT_EQ(g_requests[1].uFlags, static_cast<UINT>(NIF_ICON | NIF_TIP));
  EXPECT_EQ(g_requests[2].uFlags, static_cast<UINT>(NIF_ICON | NIF_TIP));
  EXPECT_EQ(g_requests[2].strTip, "tip");
}

// A null hIcon marks the icon as not shown. The refused change resets it, so the third update adds
// the icon instead of changing one that is gone.
TEST_F(TrayIconTest, FailedRequestAddsAnewNextTime) {
  CTrayIcon tray(IDR_MAINFRAME, RecordNotify);
  EXPECT_TRUE(tray.UpdateIcon(Icon(IDI_TRAY_RUNNING), "a"));
  g_bSucceed = FALSE;  // the notification area lost the icon
  EXPECT_FALSE(tray.UpdateIcon(Icon(IDI_TRAY_RUNNING), "a"));
  EXPECT_EQ(tray.m_notifyData.hIcon, nullptr);
  g_bSucceed = TRUE;
  EXPECT_TRUE(tray.UpdateIcon(Icon(IDI_TRAY_RUNNING), "a"));
  ASSERT_EQ(g_requests.size(), 3u);
  EXPECT_EQ(g_requests[0].dwMessage, static_cast<DWORD>(NIM_ADD));
  EXPECT_EQ(g_requests[1].dwMessage, static_cast<DWORD>(NIM_MODIFY));
  EXPECT_EQ(g_requests[2].dwMessage, static_cast<DWORD>(NIM_ADD));
}

// The first tray never shows an icon and the second has its only add refused. The single request
// counted is that refused add, so neither destructor sent one.
TEST_F(TrayIconTest, DestroyingWithoutIconMakesNoRequest) {
  { CTrayIcon tray(IDR_MAINFRAME, RecordNotify); }
  {
    CTrayIcon tray(IDR_MAINFRAME, RecordNotify);
    g_bSucceed = FALSE;
    tray.UpdateIcon(Icon(IDI_TRAY_RUNNING), "lost");
  }
  EXPECT_EQ(g_requests.size(), 1u);
}

TEST_F(TrayIconTest, TipIsCutTo127BytesAtCharacterBoundary) {
  // The two-byte expectations need a code page in which D6 D0 is one character, so the test stops
  // at once under another.
  ASSERT_EQ(GetACP(), 936u) << "the tests run with the Simplified Chinese code page";
  // nExpected counts bytes: the tip field holds 128 with its terminator, which leaves 127 for
  // text, or 126 when the last byte would split a character.
  struct Case {
    std::string strTip;
    std::size_t nExpected;
  } cases[] = {
      {std::string(200, 'a'), 127},
      {std::string(127, 'b'), 127},
      // 63 two-byte characters and one more: 126 bytes fit, the 64th would
      // end on byte 128.
      {[] {
         std::string s;
         for (int i = 0; i < 64; ++i) s += "\xD6\xD0";  // one GBK character
         return s;
       }(),
       126},
      // One byte, then two-byte characters: 1 + 63 * 2 = 127 fits whole.
      {[] {
         std::string s = "x";
         for (int i = 0; i < 70; ++i) s += "\xD6\xD0";
         return s;
       }(),
       127},
  };
  for (const Case& c : cases) {
    CTrayIcon tray(IDR_MAINFRAME, RecordNotify);
    tray.UpdateIcon(Icon(IDI_TRAY_RUNNING), c.strTip.c_str());
    std::string strShown = tray.m_notifyData.szTip;
    EXPECT_EQ(strShown.size(), c.nExpected);
    // The shown tip must be an unchanged prefix, not merely have the right length.
    EXPECT_EQ(strShown, c.strTip.substr(0, c.nExpected));
  }
}

// Unlike UpdateIcon, AddAnew sends NIM_ADD even when an icon counts as shown, because a restarted
// taskbar has lost its icons.
TEST_F(TrayIconTest, AddsAnewForARestartedTaskbar) {
  // The add refused means the area kept the icon: it still counts as shown
  // if it was, so the next update changes it rather than adding it again.
  struct Case {
    bool bShownBefore;
    BOOL bAdded;
    // What the update after AddAnew must send. Only an icon that was neither shown before nor
    // added now is added again.
    DWORD dwNext;
  } cases[] = {
      {true, TRUE, NIM_MODIFY},
      {true, FALSE, NIM_MODIFY},
      {false, TRUE, NIM_MODIFY},
      {false, FALSE, NIM_ADD},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bShownBefore << c.bAdded);
    CTrayIcon tray(IDR_MAINFRAME, RecordNotify);
    tray.m_notifyData.hWnd = GetDesktopWindow();
    tray.m_notifyData.uCallbackMessage = WM_TRAY_NOTIFY;
    if (c.bShownBefore) tray.UpdateIcon(Icon(IDI_TRAY_RUNNING), "before");
    // Drops the request of the preparatory update, so the two counted below are AddAnew's and the
    // one after it.
    g_requests.clear();
    g_bSucceed = c.bAdded;
    // The return value reports this request alone: it is false after a refused add even if the
    // icon still counts as shown.
    EXPECT_EQ(tray.AddAnew(Icon(IDI_TRAY_STOPPED), "now"), c.bAdded != FALSE);
    // The follow-up has to succeed, so that its message depends only on what AddAnew remembered.
    g_bSucceed = TRUE;
    tray.UpdateIcon(Icon(IDI_TRAY_STOPPED), nullptr);
    ASSERT_EQ(g_requests.size(), 2u);
    EXPECT_EQ(g_requests[0].dwMessage, static_cast<DWORD>(NIM_ADD));
    EXPECT_EQ(g_requests[0].uFlags, static_cast<UINT>(NIF_ICON | NIF_TIP | NIF_MESSAGE));
    EXPECT_EQ(g_requests[0].hIcon, Icon(IDI_TRAY_STOPPED));
    EXPECT_EQ(g_requests[0].strTip, "now");
    EXPECT_EQ(g_requests[1].dwMessage, c.dwNext);
  }
}

TEST_F(TrayIconTest, IgnoresOtherIconsAndMouseEvents) {
  CTrayIcon tray(IDR_MAINFRAME, RecordNotify);
  // This call has the wrong id, 129 instead of 128; those below have the right id but other mouse
  // events.
  EXPECT_EQ(tray.OnTrayNotify(129, WM_RBUTTONUP, nullptr), 0);
  EXPECT_EQ(tray.OnTrayNotify(128, WM_LBUTTONDOWN, nullptr), 0);
  EXPECT_EQ(tray.OnTrayNotify(128, WM_LBUTTONUP, nullptr), 0);
  EXPECT_EQ(tray.OnTrayNotify(128, WM_RBUTTONDOWN, nullptr), 0);
  EXPECT_EQ(tray.OnTrayNotify(128, WM_MOUSEMOVE, nullptr), 0);
}

// Compares the resources linked into the test program with literal ids and texts, so renumbering
// or rewording one fails here. The texts are ANSI bytes and depend on the code page.
TEST_F(TrayIconTest, MenuAndStringsAreInTheResources) {
  HINSTANCE hInstance = GetModuleHandleA(nullptr);
  HMENU hMenu = LoadMenuA(hInstance, MAKEINTRESOURCEA(IDR_MAINFRAME));
  ASSERT_NE(hMenu, nullptr);
  // The submenu belongs to hMenu, and DestroyMenu frees both.
  HMENU hPopup = GetSubMenu(hMenu, 0);
  ASSERT_NE(hPopup, nullptr);
  char szText[64];
  GetMenuStringA(hMenu, 0, szText, sizeof szText, MF_BYPOSITION);
  EXPECT_STREQ(szText, "文件(&F)");
  ASSERT_EQ(GetMenuItemCount(hPopup), 4);
  const UINT commands[] = {32783, 32775, 32787, 57665};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(GetMenuItemID(hPopup, i), commands[i]);
  GetMenuStringA(hPopup, 3, szText, sizeof szText, MF_BYPOSITION);
  EXPECT_STREQ(szText, "退出控制台(&X)");
  DestroyMenu(hMenu);

  struct {
    UINT nId;
    const char* pszText;
  } strings[] = {{132, "显示控制台(&S)"},   {133, "隐藏控制台(&H)"},  {134, "启动Mail服务(&M)"},
                 {135, "停止Mail服务(&M)"}, {141, "停止Web服务(&C)"}, {142, "启动Web服务(&C)"}};
  for (const auto& s : strings) {
    ASSERT_GT(LoadStringA(hInstance, s.nId, szText, sizeof szText), 0) << s.nId;
    EXPECT_STREQ(szText, s.pszText) << s.nId;
  }
  // These icons are shared and need no release, unlike the bitmaps below, which the caller owns.
  for (UINT nIcon : {128u, 130u, 136u, 144u, 145u, 146u}) {
    EXPECT_NE(LoadIconA(hInstance, MAKEINTRESOURCEA(nIcon)), nullptr) << nIcon;
  }
  for (UINT nBitmap : {139u, 143u, 147u}) {
    HBITMAP hBitmap = LoadBitmapA(hInstance, MAKEINTRESOURCEA(nBitmap));
    ASSERT_NE(hBitmap, nullptr) << nBitmap;
    BITMAP info{};
    GetObjectA(hBitmap, sizeof info, &info);
    // GetObjectA has already copied the dimensions, so the bitmap can go before the checks.
    DeleteObject(hBitmap);
    const int sizes[][2] = {{160, 32}, {48, 16}, {504, 54}};
    // Picks the row of sizes by id: 139 must be 160 by 32, 143 must be 48 by 16, and 147 must be
    // 504 by 54.
    int k = nBitmap == 139 ? 0 : nBitmap == 143 ? 1 : 2;
    EXPECT_EQ(info.bmWidth, sizes[k][0]) << nBitmap;
    EXPECT_EQ(info.bmHeight, sizes[k][1]) << nBitmap;
  }
}

}  // namespace
