// The class library's application object and its per-process initialisation.
// Portable: no operating-system header may be included here.
#pragma once

#include <cstdint>

// The application object: one with static storage per process.
class CWinApp {
 public:
  explicit CWinApp(const char* appName = nullptr);
  virtual ~CWinApp();
};

// Per-process initialisation of the class library (on POSIX it also ignores SIGPIPE, so that a
// write to a gone peer fails with ERROR_BROKEN_PIPE instead of killing the process).
// Returns false when the initialisation fails.
bool AfxWinInit(void* instance, void* previousInstance, const char* commandLine, int showCommand);

namespace platform {
// The system's half of AfxWinInit: false on failure.
bool SetUpProcess();
}  // namespace platform
