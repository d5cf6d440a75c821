// Where the host tests find the executables of the build, and process checks they share.
#pragma once

#include <signal.h>

#include <cerrno>
#include <cstdint>
#include <string>

namespace hosttest {

inline std::string BinPath(const std::string& name) { return std::string(VOREL_BIN_DIR) + "/" + name; }

// True while a process of that id exists (a zombie counts: it has not been reaped).
inline bool ProcessExists(uint32_t pid) { return pid != 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH); }

}  // namespace hosttest
