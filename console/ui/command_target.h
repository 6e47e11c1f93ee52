#pragma once

#include <windows.h>

// Takes the commands that a window's own map leaves unhandled (the
// application object: exit and help).
class CCommandTarget {
 public:
  // True when the command was handled.
  virtual bool OnCommand(UINT nId) = 0;

 protected:
  ~CCommandTarget() = default;
};
