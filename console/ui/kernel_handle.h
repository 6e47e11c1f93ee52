#pragma once

#include <windows.h>

// Owns one kernel handle (thread, event) and closes it when it goes.
class CKernelHandle {
 public:
  CKernelHandle() = default;
  explicit CKernelHandle(HANDLE h) : m_h(h) {}
  ~CKernelHandle() { Reset(); }
  CKernelHandle(const CKernelHandle&) = delete;
  CKernelHandle& operator=(const CKernelHandle&) = delete;

  HANDLE Get() const { return m_h; }
  explicit operator bool() const { return m_h != nullptr; }
  void Reset(HANDLE h = nullptr) {
    if (m_h) CloseHandle(m_h);
    m_h = h;
  }

 private:
  HANDLE m_h = nullptr;
};
