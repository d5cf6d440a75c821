// Test support: launching the service executable and watching its pipe.
#include "testing/LaunchedService.h"

#include "platform/Process.h"
#include "testing/ListeningPipes.h"
#include "testing/WaitUntil.h"

namespace vorel::testing {

// Every executable of a build lands in its bin folder, the test executables too: beside this one.
std::string BinPath(const std::string& name) {
  const std::string self = platform::ModulePath();
  return self.substr(0, self.rfind(platform::PathSeparator()) + 1) + name + platform::ExecutableSuffix();
}

std::string PipePathOf(const std::string& instance) { return "\\\\.\\pipe\\" + instance; }

bool WaitUntilListening(const std::string& pipePath, bool listening, DWORD timeoutMs) {
  return WaitUntil([&] { return vorel::testing::PipeListening(pipePath) == listening; }, static_cast<int>(timeoutMs));
}

LaunchedService::LaunchedService(const std::string& executable) {
  std::string path = executable;  // SetPath splits the text in place
  m_process.SetPath(path.data());
  m_startStatus = m_process.Start();
  if (m_startStatus == S_OK) m_instance = m_process.GetInstanceName().str();
}

LaunchedService::~LaunchedService() { m_process.Terminate(); }

bool LaunchedService::WaitUntilListening(bool listening, DWORD timeoutMs) {
  return m_startStatus == S_OK && vorel::testing::WaitUntilListening(PipePathOf(m_instance), listening, timeoutMs);
}

int LaunchedService::ExitCode(DWORD timeoutMs) {
  if (m_process.WaitForExit(timeoutMs) != S_OK) return -1;
  uint32_t code = 0;
  if (m_process.GetExitCode(&code) != S_OK) return -1;
  return static_cast<int>(code);
}

}  // namespace vorel::testing
