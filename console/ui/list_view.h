#pragma once

#include <windows.h>
#include <commctrl.h>

// A list-view control of a dialog, bound after the window exists. Does not
// own the control: the dialog's window destroys it.
class CListView {
 public:
  void Attach(HWND hWnd) { m_hWnd = hWnd; }
  HWND GetSafeHwnd() const { return m_hWnd; }

  // Sets exactly these extended styles (a mask of 0 means every style).
  void SetExtendedStyle(DWORD dwStyles);
  // Inserts a column; a width below 0 leaves the width unset.
  int InsertColumn(int nColumn, const char* pszHeading, int nFormat, int nWidth = -1);
  void SetColumnWidth(int nColumn, int nWidth);
  // Inserts a row with its text, state 0 and the given image.
  int InsertItem(int nItem, const char* pszText, int nImage);
  // Inserts a row with its text only.
  int InsertItem(int nItem, const char* pszText);
  // Asks the rows nFirst..nLast to be drawn anew.
  void RedrawItems(int nFirst, int nLast);
  void DeleteAllItems();
  void SetImageList(HIMAGELIST hImages, int nKind);
  void Enable(bool bEnable);
  int GetItemCount() const;

 private:
  HWND m_hWnd = nullptr;
};
