// vorel-hello-host: starts the service, connects as its host, prints the instance name,
// disconnects and reports the service's exit code (109 after a normal disconnect).
// Usage: vorel-hello-host [path of VorelAvSvc]; by default the VorelAvSvc beside this program.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "ipc/ILocalProcess.h"
#include "protocol/AvProtocol.h"
#include "ipc/INamedPipeClient.h"
#include "platform/Process.h"

namespace {

constexpr DWORD kConnectTimeoutMs = 10000;
constexpr DWORD kExitTimeoutMs = 10000;
constexpr uint32_t kExpectedExitCode = kServiceExitAfterDisconnect;

std::string ServicePath(int argc, char** argv) {
  std::string path;
  if (argc > 1) {
    path = argv[1];
  } else {
    path = platform::ModulePath();
    // Without a separator rfind gives npos, and npos + 1 wraps to 0, so the bare file name
    // remains.
    path = path.substr(0, path.rfind(platform::PathSeparator()) + 1) + "VorelAvSvc" + platform::ExecutableSuffix();
  }
  std::error_code error;
  // With an error_code, canonical reports failure instead of throwing; a path it cannot resolve,
  // such as one that does not exist, goes back unchanged.
  const std::filesystem::path resolved = std::filesystem::canonical(path, error);
  return error ? path : resolved.string();
}

}  // namespace

// Returns 0 when the service ended with the expected code, 1 when it ended with another, and 2
// when a step failed before the code was known.
int main(int argc, char** argv) {
  std::string path = ServicePath(argc, argv);
  ILocalProcess service;
  service.SetPath(path.data());
  const HRESULT started = service.Start();
  if (FAILED(started)) {
    std::fprintf(stderr, "vorel-hello-host: cannot start the service: 0x%08X\n",
                 static_cast<unsigned>(started));
    return 2;
  }
  const CString instance = service.GetInstanceName();
  INamedPipeClient pipe(kConnectTimeoutMs);
  pipe.SetName(instance);
  const HRESULT opened = pipe.Open();
  if (FAILED(opened)) {
    std::fprintf(stderr, "vorel-hello-host: cannot connect to %s: 0x%08X\n", pipe.GetName(),
                 static_cast<unsigned>(opened));
    // The service is already running here, so it is ended before this early return.
    service.Terminate();
    return 2;
  }
  std::printf("instance name: %s\n", instance.GetString());
  // The disconnect is what makes the service end, so it must come before the wait, which would
  // otherwise run into its time-out.
  pipe.Close();
  // Compared with S_OK rather than tested with FAILED, so that any other success code also counts
  // as not ended.
  if (service.Wait(kExitTimeoutMs) != S_OK) {
    std::fprintf(stderr, "vorel-hello-host: the service did not end after the disconnect\n");
    service.Terminate();
    return 2;
  }
  uint32_t code = 0;
  if (FAILED(service.GetExitCode(&code))) {
    std::fprintf(stderr, "vorel-hello-host: no exit code\n");
    return 2;
  }
  std::printf("service exit code: %u\n", code);
  return code == kExpectedExitCode ? 0 : 1;
}
