#pragma once

#include <windows.h>

#include "command_target.h"

// A dialog built from a template and run modally by a message loop of its
// own, so that every message passes PreTranslateMessage first. A derived
// window answers messages through RouteMessage (its message map); what it
// leaves goes to the dialog's defaults: accept (IDOK) and cancel (IDCANCEL)
// end the dialog, other commands go to the command owner, the rest to the
// system's dialog processing.
class CModalDialog {
 public:
  // nTemplateId is the dialog template's resource; nHelpCommand the
  // program's help command, which F1 sends to the command owner.
  CModalDialog(UINT nTemplateId, UINT nHelpCommand);
  virtual ~CModalDialog();
  CModalDialog(const CModalDialog&) = delete;
  CModalDialog& operator=(const CModalDialog&) = delete;

  // Creates the window from the template and runs until EndDialog; the
  // window is destroyed before this returns. -1 when it cannot be created.
  INT_PTR DoModal();
  // Ends the modal run with the result; the window goes when the loop ends.
  void EndDialog(INT_PTR nResult);

  // Where commands the window does not handle itself go; may be null.
  void SetCommandOwner(CCommandTarget* pOwner) { m_pCommandOwner = pOwner; }
  HWND GetSafeHwnd() const { return m_hWnd; }

 protected:
  // Binds the controls; runs first in OnInitDialog.
  virtual void DoDataExchange() {}
  // True puts the focus on the first control in tab order.
  virtual BOOL OnInitDialog();
  // True when the message was handled and must not be dispatched. The
  // default sends F1 to the command owner as the help command and gives
  // the usual dialog keyboard handling.
  virtual bool PreTranslateMessage(MSG* pMsg);
  // The window's message map; true when an entry took the message.
  virtual bool RouteMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
  virtual void OnOK();
  virtual void OnCancel();

  HWND m_hWnd = nullptr;

 private:
  static INT_PTR CALLBACK DialogProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
  INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  bool HandleDefaultCommand(WPARAM wParam);
  bool IsHelpKey() const;
  void RunModalLoop();

  UINT m_nTemplateId;
  UINT m_nHelpCommand;
  CCommandTarget* m_pCommandOwner = nullptr;
  bool m_bEnded = false;
  INT_PTR m_nResult = 0;
};
