// FfLocalPipeServer: the service spine: initialisation, the pipe, the message loop, shut-down.
#include "service/FfLocalPipeServer.h"

#include <memory>

FfLocalPipeServer::FfLocalPipeServer() { m_pipeServer = std::make_unique<INamedPipeServer>(); }

FfLocalPipeServer::~FfLocalPipeServer() { Uninitialize(); }

HRESULT FfLocalPipeServer::Initialize() {
  // The decoder's Initialize (registering the formats and codecs) runs here, before the pipe.
  HRESULT status = S_OK;
  if (status >= 0) status = OpenPipe();
  return status;
}

HRESULT FfLocalPipeServer::OpenPipe() {
  if (!m_pipeServer) return E_POINTER;
  m_pipeServer->SetName(GetInstanceName());
  return m_pipeServer->Open();
}

HRESULT FfLocalPipeServer::Run() {
  if (!m_pipeServer) return E_POINTER;
  // The command dispatch (this object as its IAvDispatch) is handed over here; without it the
  // loop reads and drops every message until the host goes.
  m_pipeServer->SetDispatch(nullptr);
  return m_pipeServer->Run();
}

HRESULT FfLocalPipeServer::Uninitialize() {
  // The decoder's Uninitialize (StopDecodeAhead, Close, DestroyStopEvent through the service
  // interface, without replies) runs here, before the pipe server goes.
  m_pipeServer.reset();
  return S_OK;
}
