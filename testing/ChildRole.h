// Test support: the test binary itself as a launched child, its role named in the environment.
#pragma once

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>

#include "platform/Process.h"
#include "platform/Thread.h"
#include "testing/TestSystem.h"

namespace vorel::testing {

inline constexpr char kChildRoleVariable[] = "VOREL_TEST_CHILD_ROLE";

// Call from a static initialiser of the test binary: when the environment names a role, runs it
// and ends the process before the test runner starts. Built-in roles: "exit:N" exits with N,
// "sleep" waits until it is killed (at most a minute). `extra` adds roles of the binary.
inline bool RunChildRoleIfAsked(const std::map<std::string, std::function<int()>>& extra = {}) {
  const char* role = std::getenv(kChildRoleVariable);
  if (!role) return false;
  if (std::strncmp(role, "exit:", 5) == 0) platform::ExitProcess(static_cast<uint32_t>(std::atoi(role + 5)));
  if (std::strcmp(role, "sleep") == 0) {
    platform::Sleep(60000);
    platform::ExitProcess(0);
  }
  auto found = extra.find(role);
  platform::ExitProcess(found != extra.end() ? static_cast<uint32_t>(found->second()) : 125u);
}

// Sets the role for children launched while the object lives; the launch itself (ILocalProcess
// or platform::LaunchProcess on ModulePath()) inherits the environment.
class ScopedChildRole {
 public:
  explicit ScopedChildRole(const char* role) { SetEnvironment(kChildRoleVariable, role); }
  ~ScopedChildRole() { UnsetEnvironment(kChildRoleVariable); }
  ScopedChildRole(const ScopedChildRole&) = delete;
  ScopedChildRole& operator=(const ScopedChildRole&) = delete;
};

}  // namespace vorel::testing
