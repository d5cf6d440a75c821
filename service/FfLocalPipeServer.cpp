// FfLocalPipeServer: the service spine: initialisation, the pipe, the message loop, shut-down.
#include "service/FfLocalPipeServer.h"

#include <memory>

FfLocalPipeServer::FfLocalPipeServer() { m_pipeServer = std::make_unique<INamedPipeServer>(); }

FfLocalPipeServer::~FfLocalPipeServer() { Uninitialize(); }

HRESULT FfLocalPipeServer::Initialize() {
  HRESULT status = FfInProc::Initialize();
  if (status >= 0) status = OpenPipe();
  return status;
}

HRESULT FfLocalPipeServer::OpenPipe() {
  if (!m_pipeServer) return E_POINTER;
  m_pipeServer->SetName(GetInstanceName());
  return m_pipeServer->Open();
}

void FfLocalPipeServer::SetConnectTimeout(DWORD timeoutMs) {
  if (m_pipeServer) m_pipeServer->SetConnectTimeout(timeoutMs);
}

HRESULT FfLocalPipeServer::Run() {
  if (!m_pipeServer) return E_POINTER;
  m_pipeServer->SetDispatch(this);
  return m_pipeServer->Run();
}

// The decoder's own shut-down stops decode-ahead, closes the source and destroys the stop event
// without a reply; the region of the source goes with it.
HRESULT FfLocalPipeServer::Uninitialize() {
  (void)FfInProc::Uninitialize();
  AbandonAudioTransfer();
  if (m_sharedMemory) (void)m_sharedMemory->Release();
  m_pipeServer.reset();
  return S_OK;
}
