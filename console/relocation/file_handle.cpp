/*
 * Closes each file at most once: Close forgets the handle before the system call, and move
 * assignment first closes the file held.
 */
#include "file_handle.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

CFileHandle& CFileHandle::operator=(CFileHandle&& other) noexcept {
  if (this != &other) {
    Close();
    m_h = other.m_h;
    other.m_h = kNone;
  }
  return *this;
}

bool CFileHandle::Close() {
  if (m_h == kNone) return false;
  const Native h = m_h;
  m_h = kNone;
#ifdef _WIN32
  return CloseHandle(h) != FALSE;
#else
  return close(h) == 0;
#endif
}
