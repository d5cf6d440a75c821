// Test support: the few system facilities the tests use beside the code under test (the
// environment, leftovers of a failed test), one form per system.
#pragma once

#include <stdlib.h>

#include <string>

#include "platform/SharedMemory.h"

namespace testsupport {

// True in the Windows build: for the few expectations that differ by system.
#ifdef _WIN32
inline constexpr bool kWindows = true;
#else
inline constexpr bool kWindows = false;
#endif

// Sets or removes a variable of the process environment; children launched later inherit it.
inline void SetEnvironment(const char* name, const std::string& value) {
#ifdef _WIN32
  _putenv_s(name, value.c_str());
#else
  ::setenv(name, value.c_str(), 1);
#endif
}

inline void UnsetEnvironment(const char* name) {
#ifdef _WIN32
  _putenv_s(name, "");  // an empty value removes the variable
#else
  ::unsetenv(name);
#endif
}

// Removes a shared memory name a failed test may have left. Windows names end with their last
// handle: nothing is left to remove there.
inline void RemoveSharedMemoryName(const std::string& name) {
  (void)platform::SharedMemoryObject::RemoveName(name);
}

}  // namespace testsupport
