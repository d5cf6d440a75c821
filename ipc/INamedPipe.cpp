// INamedPipe: reads, writes, the message buffer and its growth.
#include "ipc/INamedPipe.h"

#include <cstdlib>

#include "platform/LastError.h"

INamedPipe::~INamedPipe() { INamedPipe::Close(); }

HRESULT INamedPipe::Close() {
  HRESULT status = S_OK;
  if (m_handle) {
    if (!m_handle->Close()) status = FailureStatus();
    m_handle.reset();
  }
  FreeBuffer();
  return status;
}

HRESULT INamedPipe::Write(const void* data, uint32_t size) {
  if (!IsOpen()) return HRESULT_BROKEN_PIPE;
  uint32_t written = 0;
  if (!m_handle->Write(data, size, &written)) return FailureStatus();
  if (written != size) {
    SetLastError(ERROR_GEN_FAILURE);
    return FailureStatus();
  }
  return S_OK;
}

HRESULT INamedPipe::Read(void* data, uint32_t* size) {
  if (!IsOpen()) return HRESULT_BROKEN_PIPE;
  if (!size) return E_POINTER;
  uint32_t got = 0;
  if (!m_handle->Read(data, *size, &got)) return FailureStatus();
  *size = got;
  return S_OK;
}

HRESULT INamedPipe::ReadMessage(uint32_t* size) {
  if (!size) return E_POINTER;
  if (!IsOpen()) return HRESULT_BROKEN_PIPE;
  // Messages are read only into a buffer: without one nothing is read.
  if (!m_buffer || m_bufferSize == 0) return E_POINTER;
  *size = m_bufferSize;
  HRESULT status = Read(m_buffer, size);
  uint32_t received = 0;
  while (ErrorCodeOf(status) == ERROR_MORE_DATA) {
    // The part received so far fills the whole buffer.
    received = m_bufferSize;
    const HRESULT more = status;
    if (m_bufferSize > UINT32_MAX / 2) return more;
    if (SetBufferSize(m_bufferSize * 2) < 0) return more;
    uint32_t part = m_bufferSize - received;
    status = Read(static_cast<char*>(m_buffer) + received, &part);
    if (status >= 0) *size = received + part;
  }
  return status;
}

const char* INamedPipe::GetName() { return m_name.GetString(); }

void INamedPipe::SetName(const char* base) { m_name.Format("\\\\.\\pipe\\%s", base ? base : ""); }

uint32_t INamedPipe::GetBufferSize() { return m_bufferSize; }

HRESULT INamedPipe::SetBufferSize(uint32_t n) {
  const uint32_t previous = m_bufferSize;
  m_bufferSize = n;
  const HRESULT status = AllocBuffer();
  // The old block stays when the new one cannot be had: keep the size that describes it, so
  // that no read is ever given more room than the buffer has.
  if (status < 0) m_bufferSize = previous;
  return status;
}

bool INamedPipe::IsOpen() { return m_handle != nullptr; }

void* INamedPipe::GetBuffer() { return m_buffer; }

HRESULT INamedPipe::AllocBuffer() {
  if (m_bufferSize == 0) return FreeBuffer();
  void* block = std::realloc(m_buffer, m_bufferSize);
  if (!block) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FailureStatus();
  }
  m_buffer = block;
  return S_OK;
}

HRESULT INamedPipe::FreeBuffer() {
  if (!m_buffer) return S_FALSE;
  std::free(m_buffer);
  m_buffer = nullptr;
  return S_OK;
}
