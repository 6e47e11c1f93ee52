/*
 * Creates a dialog window, pumps messages until it is ended, and returns the recorded result.
 * DialogProc ties the window to the object on WM_INITDIALOG, so later messages reach
 * HandleMessage, and clears m_hWnd on WM_NCDESTROY. The help key and WM_COMMAND share
 * HandleDefaultCommand. EndDialog does not destroy the window: it stores the result, hides the
 * window and sets the flag that stops the loop, and DoModal then destroys it.
 */
#include "modal_dialog.h"

CModalDialog::CModalDialog(UINT nTemplateId, UINT nHelpCommand)
    : m_nTemplateId(nTemplateId), m_nHelpCommand(nHelpCommand) {}

CModalDialog::~CModalDialog() {
  if (m_hWnd != nullptr) DestroyWindow(m_hWnd);
}

INT_PTR CModalDialog::DoModal() {
  // Reset before creation: WM_INITDIALOG arrives inside CreateDialogParamA, and if OnInitDialog
  // calls EndDialog, its flag and result must survive.
  m_bEnded = false;
  // Stays the result when the loop stops on WM_QUIT or a GetMessageA error without EndDialog.
  m_nResult = -1;
  HWND hWnd = CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(m_nTemplateId),
                                 nullptr, DialogProc, reinterpret_cast<LPARAM>(this));
  if (hWnd == nullptr) return -1;
  RunModalLoop();
  if (m_hWnd != nullptr) {
    DestroyWindow(m_hWnd);
    m_hWnd = nullptr;
  }
  return m_nResult;
}

void CModalDialog::RunModalLoop() {
  MSG msg;
  while (!m_bEnded) {
    BOOL got = GetMessageA(&msg, nullptr, 0, 0);
    if (got <= 0) {
      // A quit request belongs to whoever runs the next loop out.
      if (got == 0) PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    if (PreTranslateMessage(&msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

void CModalDialog::EndDialog(INT_PTR nResult) {
  m_nResult = nResult;
  m_bEnded = true;
  if (m_hWnd != nullptr) ShowWindow(m_hWnd, SW_HIDE);
  // Wakes the loop in case the call came from outside a dispatched message.
  PostMessageA(m_hWnd, WM_NULL, 0, 0);
}

BOOL CModalDialog::OnInitDialog() {
  DoDataExchange();
  return TRUE;
}

bool CModalDialog::PreTranslateMessage(MSG* pMsg) {
  if (m_hWnd == nullptr) return false;
  if (pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_F1 && IsHelpKey()) {
    HandleDefaultCommand(m_nHelpCommand);
    return true;
  }
  // True means IsDialogMessageA has already processed the message, so dispatching it again would
  // handle it twice.
  return IsDialogMessageA(m_hWnd, pMsg);
}

bool CModalDialog::IsHelpKey() const {
  // F1 alone asks for help; with Shift, Ctrl or Alt it is left to the window.
  return GetKeyState(VK_SHIFT) >= 0 && GetKeyState(VK_CONTROL) >= 0 && GetKeyState(VK_MENU) >= 0;
}

bool CModalDialog::RouteMessage(UINT, WPARAM, LPARAM, LRESULT&) { return false; }

void CModalDialog::OnOK() { EndDialog(IDOK); }

void CModalDialog::OnCancel() { EndDialog(IDCANCEL); }

INT_PTR CALLBACK CModalDialog::DialogProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
  CModalDialog* pDialog;
  if (message == WM_INITDIALOG) {
    pDialog = reinterpret_cast<CModalDialog*>(lParam);
    SetWindowLongPtrA(hWnd, DWLP_USER, lParam);
    pDialog->m_hWnd = hWnd;
    return pDialog->OnInitDialog();
  }
  pDialog = reinterpret_cast<CModalDialog*>(GetWindowLongPtrA(hWnd, DWLP_USER));
  // Messages sent before WM_INITDIALOG, such as WM_SETFONT, find no object stored yet and get
  // default processing.
  if (pDialog == nullptr) return FALSE;
  if (message == WM_NCDESTROY) {
    pDialog->m_hWnd = nullptr;
    return FALSE;
  }
  return pDialog->HandleMessage(message, wParam, lParam);
}

INT_PTR CModalDialog::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  bool handled = RouteMessage(message, wParam, lParam, result);
  if (!handled && message == WM_COMMAND) handled = HandleDefaultCommand(wParam);
  if (!handled) return FALSE;
  // These few messages return their result straight from the procedure.
  if (message == WM_QUERYDRAGICON || message == WM_CTLCOLORSTATIC || message == WM_CTLCOLORDLG ||
      message == WM_CTLCOLORBTN) {
    return static_cast<INT_PTR>(result);
  }
  // For other messages the return value only says that the message was handled; the result itself
  // travels through DWLP_MSGRESULT.
  if (m_hWnd != nullptr) SetWindowLongPtrA(m_hWnd, DWLP_MSGRESULT, result);
  return TRUE;
}

bool CModalDialog::HandleDefaultCommand(WPARAM wParam) {
  // The high word is 0 for a menu item or button click and 1 for an accelerator.
  if (HIWORD(wParam) > 1) return false;  // control notifications other than clicks
  switch (LOWORD(wParam)) {
    case IDOK: OnOK(); return true;
    case IDCANCEL: OnCancel(); return true;
    default: return m_pCommandOwner != nullptr && m_pCommandOwner->OnCommand(LOWORD(wParam));
  }
}
