/*
 * Finds an icon on the taskbar by comparing pixels. The right end of the taskbar window is copied
 * into memory once; each candidate is then drawn at small-icon size on black and on white and
 * tried at each position of that copy. Pixels that look alike on both backgrounds are opaque, and
 * only those are compared with the screen. Candidates are tried in the order given, and the first
 * that fits is the answer.
 */
#include "tray_screen.h"

#include <cstdint>
#include <cstdlib>

namespace {

// A 32-bit top-down picture in memory.
struct Picture {
  int nWidth = 0;
  int nHeight = 0;
  std::vector<uint32_t> pixels;
  // The mask drops the top byte, so only the colour counts. Nothing checks the range: x and y must
  // lie inside the picture.
  uint32_t At(int x, int y) const { return pixels[y * nWidth + x] & 0xFFFFFF; }
};

Picture Capture(HDC hSource, int x, int y, int nWidth, int nHeight, COLORREF crFill, HICON hIcon) {
  Picture picture;
  picture.nWidth = nWidth;
  picture.nHeight = nHeight;
  picture.pixels.resize(static_cast<size_t>(nWidth) * nHeight);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = nWidth;
  // A negative height makes the rows run from the top down, as At expects.
  info.bmiHeader.biHeight = -nHeight;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* pBits = nullptr;
  HDC hMemory = CreateCompatibleDC(nullptr);
  HBITMAP hBitmap = CreateDIBSection(hMemory, &info, DIB_RGB_COLORS, &pBits, nullptr, 0);
  HGDIOBJ hOld = SelectObject(hMemory, hBitmap);
  if (hIcon != nullptr) {
    RECT all{0, 0, nWidth, nHeight};
    HBRUSH hBrush = CreateSolidBrush(crFill);
    FillRect(hMemory, &all, hBrush);
    DeleteObject(hBrush);
    DrawIconEx(hMemory, 0, 0, hIcon, nWidth, nHeight, 0, nullptr, DI_NORMAL);
  } else {
    BitBlt(hMemory, 0, 0, nWidth, nHeight, hSource, x, y, SRCCOPY);
  }
  // GDI may still hold drawing calls in a batch; they must be done before the bits are read
  // directly.
  GdiFlush();
  memcpy(picture.pixels.data(), pBits, picture.pixels.size() * 4);
  SelectObject(hMemory, hOld);
  DeleteObject(hBitmap);
  DeleteDC(hMemory);
  return picture;
}

int Distance(uint32_t a, uint32_t b) {
  int n = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    n += std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF));
  }
  return n;
}

// Whether the icon's opaque pixels appear at (x, y) of the screen strip.
bool MatchesAt(const Picture& strip, const Picture& onBlack, const Picture& onWhite, int x, int y) {
  int nOpaque = 0;
  for (int j = 0; j < onBlack.nHeight; ++j) {
    for (int i = 0; i < onBlack.nWidth; ++i) {
      uint32_t c = onBlack.At(i, j);
      // A fully transparent pixel is 0x000000 on black and 0xFFFFFF on white, a distance of 765,
      // so it is skipped.
      if (Distance(c, onWhite.At(i, j)) > 6) continue;  // not opaque
      ++nOpaque;
      if (Distance(c, strip.At(x + i, y + j)) > 24) return false;
    }
  }
  // Without a minimum, an icon with hardly any opaque pixels would match anywhere.
  return nOpaque > 20;
}

}  // namespace

UINT ShownTrayIcon(HMODULE hIcons, const std::vector<UINT>& candidates, POINT* pCenter) {
  HWND hTray = FindWindowA("Shell_TrayWnd", nullptr);
  if (hTray == nullptr) return 0;
  RECT rect;
  GetWindowRect(hTray, &rect);
  int nWidth = std::min<int>(240, rect.right - rect.left);
  int nHeight = rect.bottom - rect.top;
  HDC hScreen = GetDC(nullptr);
  Picture strip = Capture(hScreen, rect.right - nWidth, rect.top, nWidth, nHeight, 0, nullptr);
  ReleaseDC(nullptr, hScreen);
  int cx = GetSystemMetrics(SM_CXSMICON);
  int cy = GetSystemMetrics(SM_CYSMICON);
  for (UINT nId : candidates) {
    HICON hIcon = static_cast<HICON>(
        LoadImageA(hIcons, MAKEINTRESOURCEA(nId), IMAGE_ICON, 32, 32, LR_DEFAULTCOLOR));
    if (hIcon == nullptr) continue;
    Picture onBlack = Capture(nullptr, 0, 0, cx, cy, RGB(0, 0, 0), hIcon);
    Picture onWhite = Capture(nullptr, 0, 0, cx, cy, RGB(255, 255, 255), hIcon);
    DestroyIcon(hIcon);
    // The bounds keep the whole icon inside the strip. If the strip is smaller than the icon, no
    // position is tried.
    for (int y = 0; y + cy <= nHeight; ++y) {
      for (int x = 0; x + cx <= nWidth; ++x) {
        if (!MatchesAt(strip, onBlack, onWhite, x, y)) continue;
        if (pCenter != nullptr)
          *pCenter = {rect.right - nWidth + x + cx / 2, rect.top + y + cy / 2};
        return nId;
      }
    }
  }
  return 0;
}
