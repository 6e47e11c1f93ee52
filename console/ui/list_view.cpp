/*
 * Turns calls into requests to the attached list-view control and passes back its answers: an
 * insert gives the new index, or -1 on failure. Attach has to come first, since the calls go to
 * the stored window handle. The structures sent along can live on the stack because SendMessageA
 * returns only after the control has handled them.
 */
#include "list_view.h"

void CListView::SetExtendedStyle(DWORD dwStyles) {
  SendMessageA(m_hWnd, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, dwStyles);
}

int CListView::InsertColumn(int nColumn, const char* pszHeading, int nFormat, int nWidth) {
  LVCOLUMNA column{};
  column.mask = LVCF_TEXT | LVCF_FMT | LVCF_SUBITEM;
  column.fmt = nFormat;
  column.pszText = const_cast<char*>(pszHeading);
  column.iSubItem = nColumn;
  // Without LVCF_WIDTH the control ignores cx, so 0 stays a real width.
  if (nWidth >= 0) {
    column.mask |= LVCF_WIDTH;
    column.cx = nWidth;
  }
  return static_cast<int>(
      SendMessageA(m_hWnd, LVM_INSERTCOLUMNA, nColumn, reinterpret_cast<LPARAM>(&column)));
}

void CListView::SetColumnWidth(int nColumn, int nWidth) {
  SendMessageA(m_hWnd, LVM_SETCOLUMNWIDTH, nColumn, MAKELPARAM(nWidth, 0));
}

int CListView::InsertItem(int nItem, const char* pszText, int nImage) {
  LVITEMA item{};
  item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_STATE;
  // An index past the end appends the row, so the result can be smaller than nItem: 9 in a list of
  // two rows gives 2.
  item.iItem = nItem;
  item.pszText = const_cast<char*>(pszText);
  item.iImage = nImage;
  return static_cast<int>(
      SendMessageA(m_hWnd, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)));
}

int CListView::InsertItem(int nItem, const char* pszText) {
  LVITEMA item{};
  item.mask = LVIF_TEXT;
  item.iItem = nItem;
  item.pszText = const_cast<char*>(pszText);
  return static_cast<int>(
      SendMessageA(m_hWnd, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)));
}

void CListView::RedrawItems(int nFirst, int nLast) {
  SendMessageA(m_hWnd, LVM_REDRAWITEMS, nFirst, nLast);
}

void CListView::DeleteAllItems() { SendMessageA(m_hWnd, LVM_DELETEALLITEMS, 0, 0); }

void CListView::SetImageList(HIMAGELIST hImages, int nKind) {
  SendMessageA(m_hWnd, LVM_SETIMAGELIST, nKind, reinterpret_cast<LPARAM>(hImages));
}

void CListView::Enable(bool bEnable) { EnableWindow(m_hWnd, bEnable ? TRUE : FALSE); }

int CListView::GetItemCount() const {
  return static_cast<int>(SendMessageA(m_hWnd, LVM_GETITEMCOUNT, 0, 0));
}
