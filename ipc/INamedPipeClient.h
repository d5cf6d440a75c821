// INamedPipeClient: the host's end of the pipe, connecting to a server by its name.
#pragma once

#include "ipc/INamedPipe.h"

class INamedPipeClient : public INamedPipe {
 public:
  // Open retries for up to connectTimeoutMs while no server listens under the name.
  explicit INamedPipeClient(DWORD connectTimeoutMs = 10000) : m_connectTimeoutMs(connectTimeoutMs) {}

  // Connects to the server named GetName() and allocates the message buffer. 0 at once when
  // already open; fold(last error) when no server could be reached in time (ERROR_FILE_NOT_FOUND
  // folded when nobody listens under the name).
  [[nodiscard]] HRESULT Open() override;

  // Waits up to timeoutMs for a message or the server's end: 0 readable, E_ABORT on time-out,
  // HRESULT_BROKEN_PIPE when not open, fold(last error) on failure.
  [[nodiscard]] HRESULT WaitReadable(DWORD timeoutMs);

  void SetConnectTimeout(DWORD timeoutMs) { m_connectTimeoutMs = timeoutMs; }

 private:
  DWORD m_connectTimeoutMs;
};
