// ILocalPipeProcess: construction on the calling process and the order of deletion.
#include "ipc/ILocalPipeProcess.h"

ILocalPipeProcess::ILocalPipeProcess() : m_sharedMemory(std::make_unique<ISharedMemory>()) {
  ILocalProcess::AttachToSelf();
}

ILocalPipeProcess::~ILocalPipeProcess() {
  m_pipeServer.reset();
  m_sharedMemory.reset();
}
