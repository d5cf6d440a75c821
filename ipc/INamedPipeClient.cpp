// INamedPipeClient: connecting to a server with retries until a time-out.
#include "ipc/INamedPipeClient.h"

#include "platform/LastError.h"

// Connects by name, then allocates the buffer ReadMessage needs; WaitReadable lets a caller bound
// the wait before reading.
HRESULT INamedPipeClient::Open() {
  if (IsOpen()) return S_OK;
  m_handle = platform::Pipe::ConnectClient(GetName(), m_connectTimeoutMs);
  if (!m_handle) return FailureStatus();
  return AllocBuffer();
}

HRESULT INamedPipeClient::WaitReadable(DWORD timeoutMs) {
  if (!IsOpen()) return HRESULT_BROKEN_PIPE;
  const int ready = m_handle->WaitReadable(timeoutMs);
  // Positive means readable, zero a time-out, negative a failure.
  if (ready > 0) return S_OK;
  if (ready == 0) return E_ABORT;
  return FailureStatus();
}
