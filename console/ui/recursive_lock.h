#pragma once

#include <windows.h>

// A lock that the thread holding it may take again: the service objects'
// operations call one another (Restart -> Stop -> QueryState) and a timer
// may run inside a message box's loop on the same thread.
class CRecursiveLock {
 public:
  CRecursiveLock() { InitializeCriticalSection(&m_section); }
  ~CRecursiveLock() { DeleteCriticalSection(&m_section); }
  CRecursiveLock(const CRecursiveLock&) = delete;
  CRecursiveLock& operator=(const CRecursiveLock&) = delete;

  void Lock() { EnterCriticalSection(&m_section); }
  void Unlock() { LeaveCriticalSection(&m_section); }

 private:
  CRITICAL_SECTION m_section;
};

// Holds a CRecursiveLock for the life of the scope.
class CLockGuard {
 public:
  explicit CLockGuard(CRecursiveLock& lock) : m_lock(lock) { m_lock.Lock(); }
  ~CLockGuard() { m_lock.Unlock(); }
  CLockGuard(const CLockGuard&) = delete;
  CLockGuard& operator=(const CLockGuard&) = delete;

 private:
  CRecursiveLock& m_lock;
};
