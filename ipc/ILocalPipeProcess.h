// ILocalPipeProcess: the calling process as the service, owning its pipe server and shared memory.
#pragma once

#include <memory>

#include "ipc/ILocalProcess.h"
#include "ipc/INamedPipeServer.h"
#include "ipc/ISharedMemory.h"

class ILocalPipeProcess : public ILocalProcess {
 public:
  // Attaches to the calling process, holds no pipe server and creates the shared memory object.
  ILocalPipeProcess();
  // Deletes the pipe server, if one is still held, then the shared memory.
  ~ILocalPipeProcess() override;

  // Opens the pipe under the instance name; implemented by the service object.
  [[nodiscard]] virtual HRESULT OpenPipe() = 0;

 protected:
  // Created and stored by the derived service object; null until then and after it is deleted.
  std::unique_ptr<INamedPipeServer> m_pipeServer;
  std::unique_ptr<ISharedMemory> m_sharedMemory;
};
