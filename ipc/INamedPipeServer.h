// INamedPipeServer: the service's end of the pipe: one instance, one client, the message loop.
#pragma once

#include "ipc/IAvDispatch.h"
#include "ipc/INamedPipe.h"

class INamedPipeServer : public INamedPipe {
 public:
  INamedPipeServer() = default;

  // Creates the one pipe instance named GetName() and blocks until the host connects (for at
  // most the connect time-out), then allocates the message buffer. 0 at once when already open
  // (nothing is created then). fold(last error) when the pipe cannot be created or the connect
  // fails (the pipe then stays open until Close): 0x80070079 (ERROR_SEM_TIMEOUT) when no host
  // connected in time.
  [[nodiscard]] HRESULT Open() override;
  // How long Open waits for the host; INFINITE (the default) waits for ever.
  void SetConnectTimeout(DWORD timeoutMs);

  // Reads message after message and hands each to the dispatch target (dropped without one)
  // until a status for which IsBrokenPipe holds ends the loop; returns that status. 0 at once when
  // the pipe is not open; E_POINTER when there is no message buffer to read into.
  virtual HRESULT Run();
  // The target is not owned and must outlive the loop.
  virtual void SetDispatch(IAvDispatch* target);

 private:
  IAvDispatch* m_dispatch = nullptr;
  DWORD m_connectTimeoutMs = INFINITE;
};
