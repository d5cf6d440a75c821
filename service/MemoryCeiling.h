// The memory ceiling the service runs under, so that a file whose demuxer or decoder asks for
// more memory than the machine can spare (a header claiming millions of samples, a picture of
// 16000 x 16000) fails with E_OUTOFMEMORY instead of pushing the machine into swap.
#pragma once

#include <cstdint>

// Names the ceiling in whole megabytes (MiB); 0 runs the service without one.
constexpr const char* kMemoryLimitVariable = "VORELAV_MEMORY_LIMIT_MB";

// The ceiling without the variable: half of the physical memory, and no less than this, which
// 2160p playback and random access with 16 decoder threads need with room to spare (about 1.2 GB
// of private memory seen for 10-bit HEVC).
constexpr uint64_t kLeastDefaultCeilingBytes = uint64_t{2} << 30;

// Bytes of the ceiling for `setting`, the variable's value (null when unset), on a machine of
// `physicalBytes` (0 when unknown): its megabytes; the default when it is unset or not a whole
// number; 0 (none) for "0", or by default when the physical memory is unknown.
uint64_t MemoryCeilingBytes(const char* setting, uint64_t physicalBytes);

// Sets the ceiling of the variable for the process (platform::LimitProcessMemory): at the
// service's start, before any thread exists. False when the system refuses it (the service then
// runs without).
bool ApplyMemoryCeiling();
