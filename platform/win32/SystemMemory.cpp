// Win32: the machine's memory from GlobalMemoryStatusEx; the process's limit as the memory limit
// of a job object of its own. The process heap serves every thread alone (its low-fragmentation
// front end is on by default): nothing to limit.
#include "platform/SystemMemory.h"

#include "platform/win32/WinSdk.h"

#include <psapi.h>

#include <algorithm>
#include <atomic>

namespace platform {
namespace {

std::atomic<uint64_t> g_processLimit{0};  // bytes of the job's limit; 0 without one

// The process's committed private memory, which the job's limit counts; 0 when unknown.
uint64_t PrivateBytes() {
  PROCESS_MEMORY_COUNTERS_EX counters{};
  counters.cb = sizeof counters;
  if (!::GetProcessMemoryInfo(::GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                              sizeof counters)) {
    return 0;
  }
  return counters.PrivateUsage;
}

}  // namespace

uint64_t PhysicalMemoryBytes() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof(status);
  if (!::GlobalMemoryStatusEx(&status)) return 0;
  return static_cast<uint64_t>(status.ullTotalPhys);
}

uint64_t AvailableMemoryBytes() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof(status);
  const uint64_t available = ::GlobalMemoryStatusEx(&status) ? static_cast<uint64_t>(status.ullAvailPhys) : 0;
  const uint64_t limit = g_processLimit.load();
  if (limit == 0) return available;
  const uint64_t used = PrivateBytes();
  const uint64_t room = limit > used ? limit - used : 0;
  return available > 0 ? std::min(available, room) : room;
}

// A job object of the process's own, whose handle stays open for the process's life (the job and
// its limit go with the last process in it). Children started later are in the job too, each
// with the same limit of its own. The limit counts what the process has committed already.
bool LimitProcessMemory(uint64_t bytes) {
  if (bytes == 0) return true;
  HANDLE job = ::CreateJobObjectA(nullptr, nullptr);
  if (job == nullptr) return false;
  const uint64_t limit = bytes + PrivateBytes();
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_PROCESS_MEMORY;
  limits.ProcessMemoryLimit = static_cast<SIZE_T>(limit);
  if (!::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits) ||
      !::AssignProcessToJobObject(job, ::GetCurrentProcess())) {
    ::CloseHandle(job);
    return false;
  }
  g_processLimit.store(limit);
  return true;
}

bool LimitAllocatorHeaps(int /*heaps*/) { return false; }

// The process heap gives large blocks (above about 512 KB) their own virtual allocation anyway.
bool MapLargeBlocksAlone(size_t /*bytes*/) { return false; }

// The process heap decommits large free blocks by itself.
void ReturnFreeMemory() {}

}  // namespace platform
