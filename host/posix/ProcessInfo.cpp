// POSIX (Linux) implementation of host/ProcessInfo.h: the VmRSS line of /proc/<pid>/status.
#include "host/ProcessInfo.h"

#include <fstream>
#include <string>

namespace host {

uint64_t ResidentBytes(uint32_t processId) {
  std::ifstream status("/proc/" + std::to_string(processId) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6)) * 1024;  // given in kB
  }
  return 0;
}

}  // namespace host
