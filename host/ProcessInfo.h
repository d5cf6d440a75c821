// Facts about processes that benchmarks report and control.
// Portable: no operating-system header may be included here.
#pragma once

#include <cstdint>

namespace host {

// Resident memory of the process in bytes; 0 when it cannot be read.
uint64_t ResidentBytes(uint32_t processId);

// Restricts the calling thread, and the threads and processes it starts from now on, to the first
// `count` processors it may run on (all of them when `count` is 0 or above their number).
// Returns the number of processors now allowed, 0 on failure.
int UseFirstProcessors(int count);

}  // namespace host
