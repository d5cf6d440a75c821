// Portable: the class library's application object.
#include "platform/WinApp.h"

CWinApp::CWinApp(const char* /*appName*/) {}

CWinApp::~CWinApp() = default;
