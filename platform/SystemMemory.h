// The machine's memory as the system reports it.
// Portable: no operating-system header may be included here.
#pragma once

#include <cstdint>

namespace platform {

// Bytes of physical memory installed; 0 when the system does not say.
uint64_t PhysicalMemoryBytes();

}  // namespace platform
