/*
 * Finds and reads windows that belong to another process. Searches enumerate the top-level windows
 * and stop at the first one that passes a test. The list-view messages used here carry pointers
 * that the system does not translate between processes, so the item and its text buffer are placed
 * in memory allocated in the list's own process: write the item, send the message, read the answer
 * back.
 */
#include "remote_window.h"

#include <commctrl.h>

#include <functional>
#include <utility>

namespace remote {
namespace {

// Compared byte for byte with text from the ANSI calls, so the compiler's execution character set
// must agree with the system code page.
const char kCaption[] = "Qelmo控制台";

// A block of memory in the process that owns a window, freed on exit.
class RemoteBlock {
 public:
  RemoteBlock(HWND hWnd, SIZE_T nSize) : m_nSize(nSize) {
    DWORD dwProcess = 0;
    GetWindowThreadProcessId(hWnd, &dwProcess);
    m_hProcess =
        OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, dwProcess);
    // If the process cannot be opened, the address stays null and ok() is false; callers must
    // check it before using the block.
    if (m_hProcess != nullptr) {
      m_pAddress = VirtualAllocEx(m_hProcess, nullptr, nSize, MEM_COMMIT, PAGE_READWRITE);
    }
  }
  ~RemoteBlock() {
    // The memory goes before the handle, which is needed to free it. MEM_RELEASE requires a size
    // of 0 and frees the whole allocation.
    if (m_pAddress != nullptr) VirtualFreeEx(m_hProcess, m_pAddress, 0, MEM_RELEASE);
    if (m_hProcess != nullptr) CloseHandle(m_hProcess);
  }
  // A copy would free the same memory and close the same handle twice.
  RemoteBlock(const RemoteBlock&) = delete;
  RemoteBlock& operator=(const RemoteBlock&) = delete;

  bool ok() const { return m_pAddress != nullptr; }
  // The address is valid only in the other process: pass it in messages or to Write and Read, but
  // never dereference it here.
  char* at(SIZE_T nOffset) const { return static_cast<char*>(m_pAddress) + nOffset; }
  bool Write(SIZE_T nOffset, const void* pData, SIZE_T nSize) {
    return WriteProcessMemory(m_hProcess, at(nOffset), pData, nSize, nullptr) != FALSE;
  }
  bool Read(SIZE_T nOffset, void* pData, SIZE_T nSize) {
    return ReadProcessMemory(m_hProcess, at(nOffset), pData, nSize, nullptr) != FALSE;
  }

 private:
  HANDLE m_hProcess = nullptr;
  void* m_pAddress = nullptr;
  SIZE_T m_nSize;
};

BOOL CALLBACK CountCaption(HWND hWnd, LPARAM lParam) {
  if (WindowText(hWnd) == kCaption) ++*reinterpret_cast<int*>(lParam);
  return TRUE;
}

DWORD ProcessOf(HWND hWnd) {
  DWORD dwProcess = 0;
  GetWindowThreadProcessId(hWnd, &dwProcess);
  return dwProcess;
}

// Collects top-level windows that pass a test.
struct WindowSearch {
  std::function<bool(HWND)> matches;
  HWND hFound = nullptr;
};

BOOL CALLBACK FindMatching(HWND hWnd, LPARAM lParam) {
  auto* pSearch = reinterpret_cast<WindowSearch*>(lParam);
  // TRUE continues the enumeration and FALSE ends it, so hFound is the first match.
  if (!pSearch->matches(hWnd)) return TRUE;
  pSearch->hFound = hWnd;
  return FALSE;
}

HWND FindTopLevel(std::function<bool(HWND)> matches) {
  WindowSearch search{std::move(matches)};
  // EnumWindows returns only after its last callback, so the search can live on the stack and the
  // tests can capture their caller's locals by reference.
  EnumWindows(FindMatching, reinterpret_cast<LPARAM>(&search));
  return search.hFound;
}

BOOL CALLBACK CollectText(HWND hWnd, LPARAM lParam) {
  reinterpret_cast<std::vector<std::string>*>(lParam)->push_back(WindowText(hWnd));
  return TRUE;
}

}  // namespace

HWND FindConsole() { return FindWindowA(nullptr, kCaption); }

HWND FindConsole(DWORD dwProcessId) {
  return FindTopLevel(
      [&](HWND hWnd) { return ProcessOf(hWnd) == dwProcessId && WindowText(hWnd) == kCaption; });
}

int CountConsoles() {
  int n = 0;
  EnumWindows(CountCaption, reinterpret_cast<LPARAM>(&n));
  return n;
}

std::vector<std::string> ListTexts(HWND hList) {
  std::vector<std::string> texts;
  constexpr SIZE_T kTextOffset = 256;
  // The item lies at offset 0 and the text at 256, where its 512 bytes end at 768, within the
  // 1024. LVITEMA contains pointers, so both processes must have the same bitness.
  RemoteBlock block(hList, 1024);
  if (!block.ok()) return texts;
  int n = static_cast<int>(SendMessageA(hList, LVM_GETITEMCOUNT, 0, 0));
  for (int i = 0; i < n; ++i) {
    LVITEMA item{};
    item.iSubItem = 0;
    item.pszText = block.at(kTextOffset);
    item.cchTextMax = 512;
    block.Write(0, &item, sizeof item);
    SendMessageA(hList, LVM_GETITEMTEXTA, i, reinterpret_cast<LPARAM>(block.at(0)));
    char szText[512] = "";
    // Reading one byte less than the buffer keeps its last zero, so the text is always terminated.
    block.Read(kTextOffset, szText, sizeof szText - 1);
    texts.push_back(szText);
  }
  return texts;
}

int ListImage(HWND hList, int nRow) {
  RemoteBlock block(hList, sizeof(LVITEMA));
  // Tells a block that could not be allocated from an image index.
  if (!block.ok()) return -100;
  LVITEMA item{};
  item.mask = LVIF_IMAGE;
  // Here the row travels inside the item, whereas LVM_GETITEMTEXTA takes it as wParam.
  item.iItem = nRow;
  block.Write(0, &item, sizeof item);
  SendMessageA(hList, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(block.at(0)));
  block.Read(0, &item, sizeof item);
  return item.iImage;
}

// Every program's pop-up menus share one window class; another program's
// menu, or a hidden one kept for reuse, may come first in the z-order.
bool IsShownMenu(HWND hWnd) {
  // A longer class name is cut to 15 characters, which still cannot equal the six of the menu
  // class.
  char szClass[16] = "";
  GetClassNameA(hWnd, szClass, sizeof szClass);
  return std::string(szClass) == "#32768" && IsWindowVisible(hWnd);
}

HWND OpenMenu(HWND hOwner) {
  DWORD dwOwnerProcess = ProcessOf(hOwner);
  return FindTopLevel(
      [&](HWND hWnd) { return IsShownMenu(hWnd) && ProcessOf(hWnd) == dwOwnerProcess; });
}

bool AnyMenuOpen() { return FindTopLevel(IsShownMenu) != nullptr; }

bool MenuTrackingEnded(HWND hWnd) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  // A failed query counts as not ended, so a caller that polls keeps waiting.
  if (!GetGUIThreadInfo(GetWindowThreadProcessId(hWnd, nullptr), &info)) return false;
  return (info.flags & (GUI_INMENUMODE | GUI_POPUPMENUMODE)) == 0 &&
         info.hwndMenuOwner == nullptr && info.hwndCapture == nullptr;
}

// Tries a grid of points 40 pixels apart, starting 20 in from the top left; a 1920 by 1080 screen
// gives 48 by 27 of them. Squared distances are enough for comparing. If no point is bare, the
// screen's centre is returned.
POINT EmptyDesktopPoint(HWND hAwayFrom) {
  RECT away;
  GetWindowRect(hAwayFrom, &away);
  const int cx = GetSystemMetrics(SM_CXSCREEN);
  const int cy = GetSystemMetrics(SM_CYSCREEN);
  POINT best{cx / 2, cy / 2};
  long nBestDistance = -1;
  for (int y = 20; y < cy; y += 40) {
    for (int x = 20; x < cx; x += 40) {
      POINT point{x, y};
      if (WindowFromPoint(point) != GetDesktopWindow()) continue;
      long dx = x - (away.left + away.right) / 2, dy = y - (away.top + away.bottom) / 2;
      if (dx * dx + dy * dy > nBestDistance) {
        nBestDistance = dx * dx + dy * dy;
        best = point;
      }
    }
  }
  return best;
}

POINT MenuItemPoint(HWND hMenuWindow, int nItem, int nItems) {
  RECT rect;
  GetWindowRect(hMenuWindow, &rect);
  // nItems must not be zero, and nItem counts from 0. With top 100, bottom 180 and 4 items, the
  // height is 20 and item 2 gives y = 100 + 40 + 10 = 150.
  int nItemHeight = (rect.bottom - rect.top) / nItems;
  return {(rect.left + rect.right) / 2, rect.top + nItem * nItemHeight + nItemHeight / 2};
}

bool CloseMenu(HWND hOwner) {
  if (OpenMenu(hOwner) == nullptr) return false;
  SendMessageA(hOwner, WM_CANCELMODE, 0, 0);
  return true;
}

HWND ShownWindowOf(DWORD dwProcessId) {
  return FindTopLevel(
      [&](HWND hWnd) { return ProcessOf(hWnd) == dwProcessId && IsWindowVisible(hWnd); });
}

HWND FindMessageBox(HWND hWindow) {
  DWORD dwProcess = ProcessOf(hWindow);
  return FindTopLevel([&](HWND hWnd) {
    char szClass[16] = "";
    GetClassNameA(hWnd, szClass, sizeof szClass);
    return hWnd != hWindow && ProcessOf(hWnd) == dwProcess && IsWindowVisible(hWnd) &&
           std::string(szClass) == "#32770";
  });
}

std::string WindowText(HWND hWnd) {
  char szText[512] = "";
  // Text beyond 511 bytes is cut. For another process's window this call reads the stored caption
  // without sending a message, so a hung window does not block it.
  GetWindowTextA(hWnd, szText, sizeof szText);
  return szText;
}

std::vector<std::string> ChildTexts(HWND hWnd) {
  std::vector<std::string> texts;
  // The enumeration also descends into children of children.
  EnumChildWindows(hWnd, CollectText, reinterpret_cast<LPARAM>(&texts));
  return texts;
}

}  // namespace remote
