// Facts about a running process that benchmarks report.
// Portable: no operating-system header may be included here.
#pragma once

#include <cstdint>

namespace host {

// Resident memory of the process in bytes; 0 when it cannot be read.
uint64_t ResidentBytes(uint32_t processId);

}  // namespace host
