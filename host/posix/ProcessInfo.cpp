// POSIX (Linux) implementation of host/ProcessInfo.h: CPU affinity, the load average and a
// process's processor time.
#include "host/ProcessInfo.h"

#include <sched.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace host {

// The set of all processors is kept from the first call, so that a later call can widen it again.
int UseFirstProcessors(int count) {
  static cpu_set_t all = [] {
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof set, &set);
    return set;
  }();
  cpu_set_t chosen;
  CPU_ZERO(&chosen);
  int taken = 0;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &all) || (count > 0 && taken >= count)) continue;
    CPU_SET(cpu, &chosen);
    ++taken;
  }
  if (taken == 0 || sched_setaffinity(0, sizeof chosen, &chosen) != 0) return 0;
  return taken;
}

bool LoadAverage(double loads[3]) {
  if (::getloadavg(loads, 3) == 3) return true;
  loads[0] = loads[1] = loads[2] = 0;
  return false;
}

// /proc/PID/stat: utime and stime are the 14th and 15th fields, in clock ticks. The command
// name (the 2nd, in parentheses) may hold spaces, so the count starts after its closing one.
double ProcessCpuSeconds(uint32_t processId) {
  std::ifstream file("/proc/" + std::to_string(processId) + "/stat");
  std::string line;
  if (!std::getline(file, line)) return -1;
  const size_t nameEnd = line.rfind(')');
  if (nameEnd == std::string::npos) return -1;
  std::istringstream fields(line.substr(nameEnd + 1));
  std::string field;
  for (int i = 3; i < 14 && fields >> field; ++i) {
  }
  unsigned long long user = 0, system = 0;
  if (!(fields >> user >> system)) return -1;
  const long ticks = ::sysconf(_SC_CLK_TCK);
  return ticks > 0 ? static_cast<double>(user + system) / static_cast<double>(ticks) : -1;
}

}  // namespace host
