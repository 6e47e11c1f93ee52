#pragma once

#include <string>

#include "ui/recursive_lock.h"

// Last known state of a service.
enum {
  SVC_UNAVAILABLE = 0,  // not installed, or cannot be opened with full access
  SVC_RUNNING = 1,      // the manager reports it running
  SVC_NOT_RUNNING = 2,  // open, in any other state (stopped, pending, paused)
};

// What the console window drives a service through, whichever it is.
// Objects are only ever destroyed as their concrete class, hence no
// virtual destructor.
class CCommonControl {
 public:
  // Starts the service; true when it was accepted or already running.
  virtual bool Start() = 0;
  // Stops the service and waits for it to stop; true when it stopped or
  // was not running.
  virtual bool Stop() = 0;
  // Stops, then starts; true when the stop succeeded.
  virtual bool Restart() = 0;
  // Reads the state from the manager and sets the state and the flags;
  // true when the service is running.
  virtual bool QueryState() = 0;

  // A copy of the service name, for the console's log lines.
  std::string GetName() const { return m_strName; }

  // The window reads these (and m_nState) holding m_lock; the flags follow
  // the state after every query and state change.
  bool m_bCanStart = false;
  bool m_bCanStop = false;
  bool m_bCanRestart = false;
  // Whether the console restarts this service by itself when it finds it
  // not running. Written and read by the console window only.
  bool m_bKeepRunning = true;
  CRecursiveLock m_lock;
  std::string m_strName;
  int m_nState = SVC_UNAVAILABLE;

 protected:
  CCommonControl() = default;
  ~CCommonControl() = default;
  CCommonControl(const CCommonControl&) = delete;
  CCommonControl& operator=(const CCommonControl&) = delete;

  // Sets m_nState and the three flags that follow it.
  void SetState(int nState);
};
