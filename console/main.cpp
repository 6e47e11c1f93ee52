// Svcdeck: the service console of the mail server's installation.
#include <windows.h>

#include "svcdeck_app.h"

namespace {
CSvcdeckApp theApp;
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  theApp.InitInstance();
  return 0;
}
