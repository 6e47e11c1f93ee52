/*
 * Loads a bitmap resource as an owned image list.
 */
#include "image_strip.h"

CImageStrip::~CImageStrip() {
  if (m_hImages != nullptr) ImageList_Destroy(m_hImages);
}

bool CImageStrip::Create(UINT nBitmapId, int nWidth, int nGrow, COLORREF crMask) {
  // The old list goes before the load, so a failure leaves none.
  if (m_hImages != nullptr) ImageList_Destroy(m_hImages);
  m_hImages = ImageList_LoadImageA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(nBitmapId), nWidth,
                                   nGrow, crMask, IMAGE_BITMAP, LR_CREATEDIBSECTION);
  return m_hImages != nullptr;
}
