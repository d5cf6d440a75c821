/*
 * Turns the environment setting, or else the physical memory, into a byte limit for the process.
 */
#include "service/MemoryCeiling.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/SystemMemory.h"

uint64_t MemoryCeilingBytes(const char* setting, uint64_t physicalBytes) {
  // Twelve digits at most keep the shift within 64 bits: 999999999999 << 20 is just under 2^60.
  if (setting != nullptr && *setting != '\0' && std::strspn(setting, "0123456789") == std::strlen(setting) &&
      std::strlen(setting) <= 12) {
    return std::strtoull(setting, nullptr, 10) << 20;
  }
  if (physicalBytes == 0) return 0;
  return std::max(physicalBytes / 2, kLeastDefaultCeilingBytes);
}

bool ApplyMemoryCeiling() {
  return platform::LimitProcessMemory(MemoryCeilingBytes(std::getenv(kMemoryLimitVariable), platform::PhysicalMemoryBytes()));
}
