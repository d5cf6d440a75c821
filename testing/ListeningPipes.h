// Test support: whether a server listens under a pipe path, read from the kernel's socket table
// (POSIX) or asked of the pipe file system (Windows).
#pragma once

#include <fstream>
#include <sstream>
#include <string>

#ifdef _WIN32
// The one call of the system this header needs, declared as the SDK does: <windows.h> itself
// would collide with the class library stand-ins that the tests include beside it.
extern "C" __declspec(dllimport) int __stdcall WaitNamedPipeA(const char* name, unsigned long timeoutMs);
#endif

namespace vorel::testing {

#ifdef _WIN32
// True while an instance of the pipe waits for a client: WaitNamedPipe answers at once then; a
// missing name or a busy instance (a connected server listens no more) gives false.
inline bool PipeListening(const std::string& pipePath) { return ::WaitNamedPipeA(pipePath.c_str(), 1) != 0; }
#else

// True while a socket listens under the pipe path in the abstract namespace: /proc/net/unix
// lists it with the accept flag (connected sockets keep showing the name without it).
inline bool PipeListening(const std::string& pipePath) {
  std::ifstream table("/proc/net/unix");
  const std::string wanted = "@" + pipePath;
  for (std::string line; std::getline(table, line);) {
    std::istringstream fields(line);
    std::string num, refCount, protocol, flags, type, state, inode, path;
    fields >> num >> refCount >> protocol >> flags >> type >> state >> inode;
    std::getline(fields >> std::ws, path);
    if (path == wanted && flags == "00010000") return true;
  }
  return false;
}
#endif

}  // namespace vorel::testing
