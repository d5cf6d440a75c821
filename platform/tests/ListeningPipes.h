// Test support: whether a server listens under a pipe path, read from the kernel's socket table.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace testsupport {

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

}  // namespace testsupport
