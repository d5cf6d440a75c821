// The service executable (or a stand-in for it) started as a host starts it, for every test that
// runs the service: the executables of the build, waiting until it listens, its end and exit code.
#pragma once

#include <cstdint>
#include <string>

#include "ipc/ILocalProcess.h"

namespace vorel::testing {

// Bound of every wait for a launched service: long enough for a loaded machine, short enough
// that a service that never listens fails the test instead of hanging the run.
constexpr DWORD kServiceWaitMs = 30000;

// Path of an executable of this build (its bin folder), `name` without the system's suffix.
std::string BinPath(const std::string& name);

// The pipe path of an instance name: \\.\pipe\<instance>.
std::string PipePathOf(const std::string& instance);

// Waits until a server listens (or, with `listening` false, no longer listens) under the pipe
// path; false when it does not within `timeoutMs`. The kernel's socket table is the only place
// that shows it from outside, so this looks there every few milliseconds.
bool WaitUntilListening(const std::string& pipePath, bool listening = true, DWORD timeoutMs = kServiceWaitMs);

// Starts the executable with no arguments (as a host starts the service); a process still
// running when the object goes is killed.
class LaunchedService {
 public:
  explicit LaunchedService(const std::string& executable = BinPath("VorelAvSvc"));
  ~LaunchedService();
  LaunchedService(const LaunchedService&) = delete;
  LaunchedService& operator=(const LaunchedService&) = delete;

  // Status of the launch (S_OK, or fold(last error)).
  HRESULT StartStatus() const { return m_startStatus; }
  ILocalProcess& Process() { return m_process; }
  uint32_t ProcessId() { return m_process.GetProcessId(); }
  // "<file name>.<process id>": the name of its pipe and shared memory.
  const std::string& Instance() const { return m_instance; }

  // Waits until it listens for its host (or no longer listens); false after `timeoutMs`.
  bool WaitUntilListening(bool listening = true, DWORD timeoutMs = kServiceWaitMs);
  // Waits for its end: the exit code, -1 when it did not end within `timeoutMs`.
  int ExitCode(DWORD timeoutMs = kServiceWaitMs);

 private:
  ILocalProcess m_process;
  HRESULT m_startStatus = E_FAIL;
  std::string m_instance;
};

}  // namespace vorel::testing
