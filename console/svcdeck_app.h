#pragma once

#include "ui/application.h"

// The console program: one console per logon; a second start shows the
// first one's window and ends.
class CSvcdeckApp : public CApplication {
 public:
  CSvcdeckApp();
  ~CSvcdeckApp() override = default;
  bool InitInstance() override;
};
