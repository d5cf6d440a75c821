// INamedPipe: one message-mode pipe endpoint with its name and its growable message buffer.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/CString.h"
#include "platform/Pipe.h"
#include "platform/Status.h"

// Used on one thread only. The message buffer always holds the last message received.
class INamedPipe {
 public:
  INamedPipe() = default;
  // Close, then the name goes.
  virtual ~INamedPipe();
  INamedPipe(const INamedPipe&) = delete;
  INamedPipe& operator=(const INamedPipe&) = delete;

  // Opens the endpoint (server: create and wait for the client; client: connect).
  [[nodiscard]] virtual HRESULT Open() = 0;
  // 0 when closed or not open; fold(last error) when the system's close failed. Frees the buffer.
  virtual HRESULT Close();
  // One message. HRESULT_BROKEN_PIPE when not open or the peer has gone; fold(last error) otherwise.
  [[nodiscard]] virtual HRESULT Write(const void* data, uint32_t size);
  // At most *size bytes; on success *size is the count read. HRESULT_MORE_DATA when the message is
  // longer (*size unchanged, the rest comes with the next Read); HRESULT_BROKEN_PIPE when not open.
  [[nodiscard]] virtual HRESULT Read(void* data, uint32_t* size);
  // One whole message into the message buffer, which doubles as needed; *size is its length.
  // HRESULT_MORE_DATA when the buffer cannot grow (the rest arrives as the next message).
  [[nodiscard]] virtual HRESULT ReadMessage(uint32_t* size);
  virtual const char* GetName();
  // The name becomes \\.\pipe\ followed by `base`.
  virtual void SetName(const char* base);
  virtual uint32_t GetBufferSize();
  // buffer size := n, then AllocBuffer (0 frees the buffer). When the allocation fails the
  // buffer size goes back to the size of the block still in place.
  virtual HRESULT SetBufferSize(uint32_t n);
  virtual bool IsOpen();
  virtual void* GetBuffer();
  // Resizes the buffer to the buffer size, keeping its contents; fold(last error) on failure,
  // the previous block staying in place.
  virtual HRESULT AllocBuffer();
  // 1 when there is no buffer, else 0.
  virtual HRESULT FreeBuffer();

 protected:
  // The open endpoint, or null while the pipe is closed.
  std::unique_ptr<platform::Pipe> m_handle;

 private:
  CString m_name;
  uint32_t m_bufferSize = 512;
  void* m_buffer = nullptr;  // C run-time heap block of m_bufferSize bytes
};
