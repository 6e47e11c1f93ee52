#pragma once

#include <windows.h>

// Shows the hourglass while a command blocks the window, and puts the
// previous cursor back when it ends.
class CWaitCursor {
 public:
  CWaitCursor() : m_hPrevious(SetCursor(LoadCursorA(nullptr, IDC_WAIT))) {}
  ~CWaitCursor() { SetCursor(m_hPrevious); }
  CWaitCursor(const CWaitCursor&) = delete;
  CWaitCursor& operator=(const CWaitCursor&) = delete;

 private:
  HCURSOR m_hPrevious;
};
