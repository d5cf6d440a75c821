// Test support: the few system facilities the tests use beside the code under test (the
// environment, leftovers of a failed test), one form per system.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#ifdef _WIN32
#include <io.h>
#include <sys/stat.h>
#else
#include <unistd.h>
#endif

#include <filesystem>
#include <string>
#include <system_error>

#include "platform/Process.h"
#include "platform/SharedMemory.h"

namespace vorel::testing {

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

// A variable of the process environment set while the object lives, removed at its end.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const std::string& value) : m_name(name) { SetEnvironment(name, value); }
  ~ScopedEnvironment() { UnsetEnvironment(m_name); }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  const char* m_name;
};

// Removes `path`, or renames `replacement` over it when one is given, as another program may
// while a file is open: the error, none on success (Windows refuses both while the file is held).
inline std::error_code ReplaceOrRemove(const std::string& path, const std::string& replacement) {
  std::error_code error;
  if (replacement.empty()) {
    std::filesystem::remove(path, error);
  } else {
    std::filesystem::rename(replacement, path, error);
  }
  return error;
}

// Descriptors of the C run-time, for pointing a standard stream that children inherit at a file.
// OpenInheritableOutput creates or empties the file: a descriptor, -1 on failure.
inline int OpenInheritableOutput(const std::string& path) {
#ifdef _WIN32
  return ::_open(path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
#endif
}
#ifdef _WIN32
inline int DuplicateDescriptor(int fd) { return ::_dup(fd); }
inline int DuplicateDescriptorTo(int fd, int to) { return ::_dup2(fd, to); }  // also the system's standard handle
inline int CloseDescriptor(int fd) { return ::_close(fd); }
#else
inline int DuplicateDescriptor(int fd) { return ::dup(fd); }
inline int DuplicateDescriptorTo(int fd, int to) { return ::dup2(fd, to); }
inline int CloseDescriptor(int fd) { return ::close(fd); }
#endif

// An empty folder of this test process below the system's temporary folder, made anew:
// <temp>/vorel-<tag>-<pid> (ctest runs the cases of a file at once, each in its own process).
inline std::filesystem::path ScratchFolder(const std::string& tag) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("vorel-" + tag + "-" + std::to_string(platform::CurrentProcessId()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

// Removes a shared memory name a failed test may have left. Windows names end with their last
// handle: nothing is left to remove there.
inline void RemoveSharedMemoryName(const std::string& name) {
  (void)platform::SharedMemoryObject::RemoveName(name);
}

}  // namespace vorel::testing
