// INamedPipeServer: creating the pipe, accepting the host, and the message loop.
#include "ipc/INamedPipeServer.h"

#include "platform/LastError.h"

HRESULT INamedPipeServer::Open() {
  if (IsOpen()) return S_OK;
  m_handle = platform::Pipe::CreateServer(GetName(), GetBufferSize());
  if (!m_handle) return FailureStatus();
  // A host that connected between creation and this call counts as connected: Connect tells so.
  if (!m_handle->Connect(m_connectTimeoutMs)) return FailureStatus();
  return AllocBuffer();
}

HRESULT INamedPipeServer::Run() {
  if (!IsOpen()) return S_OK;
  for (;;) {
    uint32_t length = 0;
    HRESULT status = ReadMessage(&length);
    // Without a buffer no read can make progress: end instead of spinning.
    if (status == E_POINTER && !GetBuffer()) return status;
    if (status >= 0 && m_dispatch) status = m_dispatch->Dispatch(GetBuffer(), length);
    if (IsBrokenPipe(status)) return status;
  }
}

void INamedPipeServer::SetDispatch(IAvDispatch* target) { m_dispatch = target; }

void INamedPipeServer::SetConnectTimeout(DWORD timeoutMs) { m_connectTimeoutMs = timeoutMs; }
