// Win32 implementation of host/Terminal.h: the console, and a console control handler that ends
// the registered children and removes the registered files.
#include "host/Terminal.h"

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdlib>

#include "client/InterruptTargets.h"
#include "host/InterruptFiles.h"
#include "platform/win32/WinSdk.h"

namespace host {
namespace {

// The exit codes follow the POSIX build's 128 + signal number: Ctrl-C and Ctrl-Break are an
// interrupt (130), closing the console, logging off and shutting down a termination (143).
int ExitCodeOf(unsigned long event) {
  return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? 128 + 2 : 128 + 15;
}

void DeleteOneFile(const char* path) { ::DeleteFileA(path); }

void WaitOneMs() { ::Sleep(1); }

// The handler runs on a thread of the system's while the others go on. Ends and waits for every
// registered child, removes the registered files, then ends the process without running the
// destructors of the threads still running.
BOOL WINAPI OnConsoleControl(unsigned long event) {
  MarkInterrupted();
  client::EndInterruptTargets();
  RemoveInterruptFiles(DeleteOneFile, WaitOneMs);
  std::_Exit(ExitCodeOf(event));
}

// The other threads go on while the handler runs: one that reaches the normal end (a failure the
// killed service caused, say) must not exit with its own code before the handler has done its work
// and ended the process.
void AwaitTheHandler() {
  while (Interrupted()) ::Sleep(INFINITE);
}

// The errno the C run-time's fopen sets for a failed CreateFileA, as the writers report it.
int ErrnoOf(unsigned long error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_PATHNAME: return ENOENT;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
    default: return EINVAL;
  }
}

}  // namespace

// A console handle answers GetConsoleMode; the null device and files, which are character
// devices or disk files to _isatty alike, do not.
bool IsTerminal(std::FILE* stream) {
  if (stream == nullptr) return false;
  const intptr_t os = ::_get_osfhandle(::_fileno(stream));
  if (os == -1) return false;
  unsigned long mode = 0;
  return ::GetConsoleMode(reinterpret_cast<HANDLE>(os), &mode) != FALSE;
}

// FILE_SHARE_DELETE lets the handler's DeleteFileA remove the file while a writer holds it open:
// it goes when the last handle closes, which the process's end does. Without it (as the C
// run-time's fopen opens) the deletion fails and the file is left behind.
std::FILE* CreateRemovableFile(const char* path, int* nativeError) {
  const HANDLE handle = ::CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    *nativeError = ErrnoOf(::GetLastError());
    return nullptr;
  }
  // The descriptor owns the handle from here, and the stream the descriptor.
  const int descriptor = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
  if (descriptor == -1) {
    *nativeError = errno;
    ::CloseHandle(handle);
    return nullptr;
  }
  std::FILE* file = ::_fdopen(descriptor, "wb");
  *nativeError = file ? 0 : errno;
  if (!file) ::_close(descriptor);
  return file;
}

// Windows raises nothing for a closed output: a write to it fails, which the writer reports.
void InstallInterruptHandler() {
  std::atexit(AwaitTheHandler);
  ::SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

}  // namespace host
