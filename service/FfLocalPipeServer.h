// FfLocalPipeServer: the service object: the calling process's identity with its pipe server.
#pragma once

#include <cstdint>

#include "ipc/ILocalPipeProcess.h"
#include "platform/Status.h"

// The one service object of the process, built during static initialisation. It attaches its
// identity to the running process and creates the pipe server (closed, 512-byte buffer, no
// dispatch target). The decoder (FfInProc) becomes its first base and the command dispatch
// (IAvDispatch) its last; until then every message is read and dropped.
class FfLocalPipeServer : public ILocalPipeProcess {
 public:
  FfLocalPipeServer();
  // Uninitialize; writes nothing to the pipe.
  ~FfLocalPipeServer() override;

  // Registers the decoding libraries, then OpenPipe: blocks until the host connects.
  // The status of the first step that fails.
  [[nodiscard]] HRESULT Initialize();
  // Names the pipe after the instance name and opens it, blocking until the host connects.
  // E_POINTER without a pipe server; the pipe server's Open status otherwise.
  [[nodiscard]] HRESULT OpenPipe() override;
  // Runs the message loop until the host has gone; its final status (0x8007006D then).
  // E_POINTER without a pipe server.
  HRESULT Run();
  // Takes the decoder down, then deletes the pipe server; always 0.
  HRESULT Uninitialize();

 private:
  // The audio transfer of the command protocol: the block being sent in chunks.
  void* m_transferBlock = nullptr;         // start of the block
  uint8_t* m_transferCursor = nullptr;     // next byte to send
  int32_t m_transferRemaining = 0;         // bytes not yet sent
  bool m_firstTransfer = true;             // the next transfer command prepares a new block
  int32_t m_chunkSize = 1000000;           // most bytes one transfer command moves
};
