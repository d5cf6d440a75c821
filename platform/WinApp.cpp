// Portable: the class library's application object and the portable half of its initialisation.
#include "platform/WinApp.h"

// Defined only by test builds that need the initialisation to fail; the real executable has no
// definition, so nothing at run time can make it fail on purpose.
extern "C" bool VorelProcessInitShouldFail() __attribute__((weak));

CWinApp::CWinApp(const char* /*appName*/) {}

CWinApp::~CWinApp() = default;

bool AfxWinInit(void* /*instance*/, void* /*previousInstance*/, const char* /*commandLine*/,
                int /*showCommand*/) {
  if (VorelProcessInitShouldFail && VorelProcessInitShouldFail()) return false;
  return platform::SetUpProcess();
}
