// POSIX (Linux) implementation of host/ProcessInfo.h: CPU affinity and the load average.
#include "host/ProcessInfo.h"

#include <sched.h>
#include <stdlib.h>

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

}  // namespace host
