// Win32 implementation of host/ProcessInfo.h: the process's processor affinity and a process's
// processor time.
#include "host/ProcessInfo.h"

#include <algorithm>

#include "platform/win32/Handle.h"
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

namespace {

// FILETIME durations count in units of 100 ns.
double Seconds(const FILETIME& kernel, const FILETIME& user) {
  const auto units = [](const FILETIME& time) {
    return (static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  };
  return static_cast<double>(units(kernel) + units(user)) * 1e-7;
}

// The sum over the process's running threads. Wine's GetProcessTimes of another process counts
// only one of its threads; the threads' own times are whole there.
double LiveThreadSeconds(uint32_t processId) {
  const platform::win32::UniqueKernelHandle snapshot(
      platform::win32::FromFileHandle(::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0)));
  if (!snapshot) return 0;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  double seconds = 0;
  for (BOOL more = ::Thread32First(snapshot.get(), &entry); more; more = ::Thread32Next(snapshot.get(), &entry)) {
    if (entry.th32OwnerProcessID != processId) continue;
    const platform::win32::UniqueKernelHandle thread(::OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ThreadID));
    FILETIME created{}, exited{}, kernel{}, user{};
    if (thread && ::GetThreadTimes(thread.get(), &created, &exited, &kernel, &user)) seconds += Seconds(kernel, user);
  }
  return seconds;
}

}  // namespace

// The larger of the process's count and its threads' sum: on Windows the process's count, which
// keeps the time of threads that have ended, is never below the sum.
double ProcessCpuSeconds(uint32_t processId) {
  const platform::win32::UniqueKernelHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
  if (!process) return -1;
  FILETIME created{}, exited{}, kernel{}, user{};
  if (!::GetProcessTimes(process.get(), &created, &exited, &kernel, &user)) return -1;
  return std::max(Seconds(kernel, user), LiveThreadSeconds(processId));
}

}  // namespace host
