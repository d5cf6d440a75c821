// Win32 implementation of host/ProcessInfo.h: the process's processor affinity.
#include "host/ProcessInfo.h"

#include "platform/win32/WinSdk.h"

namespace host {

// The process's mask, which the processes it starts inherit; the mask of the system is the
// widest one, so a later call can widen it again.
int UseFirstProcessors(int count) {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (!::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system)) return 0;
  DWORD_PTR chosen = 0;
  int taken = 0;
  for (unsigned bit = 0; bit < sizeof(DWORD_PTR) * 8; ++bit) {
    const DWORD_PTR one = DWORD_PTR{1} << bit;
    if ((system & one) == 0 || (count > 0 && taken >= count)) continue;
    chosen |= one;
    ++taken;
  }
  if (taken == 0 || !::SetProcessAffinityMask(::GetCurrentProcess(), chosen)) return 0;
  return taken;
}

bool LoadAverage(double loads[3]) {
  loads[0] = loads[1] = loads[2] = 0;
  return false;
}

}  // namespace host
