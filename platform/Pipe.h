// A message-mode pipe endpoint: one message per Write, delivered whole or in parts by Read.
// Portable: no operating-system header may be included here.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/Status.h"

namespace platform {

class Pipe {
 public:
  // Creates the one server instance of the pipe path (for example \\.\pipe\VorelAvSvc.368).
  // The buffer size is advisory: a message larger than it still travels whole. Null with the
  // last error set on failure (ERROR_PIPE_BUSY when the name is taken).
  static std::unique_ptr<Pipe> CreateServer(const char* path, uint32_t bufferSize);

  // Connects to a listening server, retrying until timeoutMs has passed while none listens or
  // its one instance is taken. Null with the last error set on failure (ERROR_FILE_NOT_FOUND when
  // no server has the name or its server does not listen yet, ERROR_PIPE_BUSY when its one
  // instance serves another client).
  static std::unique_ptr<Pipe> ConnectClient(const char* path, DWORD timeoutMs);

  // True while the server of `path` serves a client, so that its one instance is taken: what
  // ConnectClient reports with ERROR_PIPE_BUSY. A client whose connection broke before the server
  // answered it learns from this that another client was taken instead.
  static bool InstanceTaken(const char* path);

  virtual ~Pipe() = default;

  // Server only: blocks until the host connects, for at most timeoutMs. Only a peer of the same
  // user is accepted; others are disconnected and the wait goes on. Once connected nobody else can
  // connect. false with the last error set on failure (ERROR_PIPE_CONNECTED when already
  // connected, ERROR_SEM_TIMEOUT when no host connected in time).
  virtual bool Connect(DWORD timeoutMs = INFINITE) = 0;

  // One message of `size` bytes. false with the last error set (ERROR_BROKEN_PIPE once the
  // peer has gone; never a signal).
  virtual bool Write(const void* data, uint32_t size, uint32_t* written) = 0;

  // Reads at most `size` bytes of the next message. A longer message gives false with
  // ERROR_MORE_DATA and `*read` = size; the next Read delivers the rest of the same message.
  // A zero-length message reads as 0 bytes; false with ERROR_BROKEN_PIPE once the peer has gone.
  virtual bool Read(void* data, uint32_t size, uint32_t* read) = 0;

  // Waits up to timeoutMs until a message (or the peer's end) can be read:
  // 1 readable, 0 time-out, -1 failure with the last error set. Hosts use it for reply time-outs.
  virtual int WaitReadable(DWORD timeoutMs) = 0;

  // Closes the endpoint; false with the last error set when the system's close failed.
  virtual bool Close() = 0;
};

}  // namespace platform
