// Where the host tests find the executables of the build, and process checks they share.
#pragma once

#include <cstdint>
#include <string>

#include "testing/LaunchedService.h"
#include "testing/RunCommand.h"

namespace hosttest {

inline std::string BinPath(const std::string& name) { return vorel::testing::BinPath(name); }

// True while a process of that id exists (a zombie counts: it has not been reaped).
inline bool ProcessExists(uint32_t pid) { return vorel::testing::ProcessExists(pid); }

}  // namespace hosttest
