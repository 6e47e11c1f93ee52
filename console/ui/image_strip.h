#pragma once

#include <windows.h>
#include <commctrl.h>

// An image list cut from one bitmap resource of equal-width images. Owns
// the list; the list views that show it share it.
class CImageStrip {
 public:
  CImageStrip() = default;
  ~CImageStrip();
  CImageStrip(const CImageStrip&) = delete;
  CImageStrip& operator=(const CImageStrip&) = delete;

  // Cuts bitmap nBitmapId into images nWidth pixels wide; crMask is drawn
  // transparent. False when the bitmap cannot be loaded.
  bool Create(UINT nBitmapId, int nWidth, int nGrow, COLORREF crMask);
  HIMAGELIST GetSafeHandle() const { return m_hImages; }

 private:
  HIMAGELIST m_hImages = nullptr;
};
