// Which map row a message reaches, and what the row's handler returns.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <string>

#include "ui/message_map.h"

namespace {

// Handlers of each shape a row can hold. Each appends its own word and a space to m_strCalled, so
// the string shows which handlers ran, how often and in what order; it stays empty when none did.
class CTarget {
 public:
  std::string m_strCalled;
  void OnFirstCommand() { m_strCalled += "first "; }
  void OnSecondCommand() { m_strCalled += "second "; }
  void OnChanged(NMHDR*, LRESULT* pResult) {
    m_strCalled += "changed ";
    *pResult = 0;
  }
  // Sets a result and still reports the message as unhandled, so the timer case expects false
  // together with 7: the two outcomes are independent.
  bool OnTimer(WPARAM, LPARAM, LRESULT& result) {
    m_strCalled += "timer ";
    result = 7;
    return false;  // goes on to the default processing
  }
  bool OnPaint(WPARAM, LPARAM, LRESULT& result) {
    m_strCalled += "paint ";
    result = 5;
    return true;
  }

  static const MessageMapEntry<CTarget> kMap[];
};

const MessageMapEntry<CTarget> CTarget::kMap[] = {
    MapMessage<CTarget>(WM_PAINT, &CTarget::OnPaint),
    MapCommand<CTarget>(100, &CTarget::OnFirstCommand),
    MapMessage<CTarget>(WM_TIMER, &CTarget::OnTimer),
    MapNotify<CTarget>(LVN_ITEMCHANGED, 7, &CTarget::OnChanged),
    MapCommand<CTarget>(100, &CTarget::OnSecondCommand),  // never reached: the first row wins
    MapCommand<CTarget>(200, &CTarget::OnSecondCommand),
};

// Sends each message through the whole map with a fresh target, so no call recorded for one case
// can leak into the next.
TEST(MessageMapTest, RoutesToFirstMatchingRow) {
  struct Case {
    UINT message;
    WPARAM wParam;
    // The code and id fill the NMHDR, which is passed only for WM_NOTIFY; other cases leave them
    // zero.
    UINT nNotifyCode;
    UINT_PTR nNotifyId;
    bool bHandled;
    LRESULT result;
    const char* pszCalled;
  } cases[] = {
      {WM_PAINT, 0, 0, 0, true, 5, "paint "},
      {WM_COMMAND, MAKEWPARAM(100, BN_CLICKED), 0, 0, true, 0, "first "},
      {WM_COMMAND, MAKEWPARAM(100, 1), 0, 0, true, 0, "first "},  // accelerator
      {WM_COMMAND, MAKEWPARAM(200, 0), 0, 0, true, 0, "second "},
      {WM_COMMAND, MAKEWPARAM(100, BN_SETFOCUS), 0, 0, false, -1, ""},  // not a click
      {WM_COMMAND, MAKEWPARAM(300, 0), 0, 0, false, -1, ""},
      {WM_TIMER, 915, 0, 0, false, 7, "timer "},
      {WM_NOTIFY, 7, LVN_ITEMCHANGED, 7, true, 0, "changed "},
      {WM_NOTIFY, 8, LVN_ITEMCHANGED, 8, false, -1, ""},  // another control
      {WM_NOTIFY, 7, NM_DBLCLK, 7, false, -1, ""},        // another notification
      {WM_SIZE, 0, 0, 0, false, -1, ""},
  };
  for (const Case& c : cases) {
    CTarget target;
    NMHDR header{nullptr, c.nNotifyId, c.nNotifyCode};
    // WM_NOTIFY carries the address of its header in lParam, so the header must outlive the
    // routing call.
    LPARAM lParam = c.message == WM_NOTIFY ? reinterpret_cast<LPARAM>(&header) : 0;
    // No handler writes -1, so finding it afterwards proves that the result was left untouched.
    LRESULT result = -1;
    bool bHandled = RouteThroughMap(target, CTarget::kMap, c.message, c.wParam, lParam, result);
    EXPECT_EQ(bHandled, c.bHandled) << c.message << " " << c.wParam;
    EXPECT_EQ(result, c.result) << c.message << " " << c.wParam;
    EXPECT_EQ(target.m_strCalled, c.pszCalled) << c.message << " " << c.wParam;
  }
}

}  // namespace
