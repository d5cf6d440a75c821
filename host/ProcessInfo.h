// Facts about processes that benchmarks report and control.
// Portable: no operating-system header may be included here.
#pragma once

#include <cstdint>

namespace host {

// The resident memory of a process is platform::ProcessResidentBytes (platform/Process.h).

// Restricts the calling thread, and the threads and processes it starts from now on, to the first
// `count` processors it may run on (all of them when `count` is 0 or above their number).
// Returns the number of processors now allowed, 0 on failure.
int UseFirstProcessors(int count);

// The system's load average over 1, 5 and 15 minutes into loads[0..2]; false (and zeros) where
// the system keeps none (Windows).
bool LoadAverage(double loads[3]);

// The processor time a process has used so far, user and system together, in seconds; negative
// when it cannot be read (no such process, or not ours to query).
double ProcessCpuSeconds(uint32_t processId);

}  // namespace host
