// Win32: the message-mode pipe as a named pipe of the system, server and client ends.
#include "platform/Pipe.h"

#include <chrono>

#include "platform/Thread.h"
#include "platform/win32/Handle.h"
#include "platform/win32/OwnUserSecurity.h"

namespace platform {
namespace {

// The system tells a gone peer by more than one number: a write to a pipe whose other end has
// closed gives ERROR_NO_DATA, any call on a disconnected instance ERROR_PIPE_NOT_CONNECTED. Both
// are the peer's end, which this layer reports as ERROR_BROKEN_PIPE.
bool PeerGone() {
  const DWORD error = GetLastError();
  if (error == ERROR_NO_DATA || error == ERROR_PIPE_NOT_CONNECTED) SetLastError(ERROR_BROKEN_PIPE);
  return false;
}

class NamedPipe final : public Pipe {
 public:
  NamedPipe(win32::UniqueKernelHandle handle, bool connected)
      : m_handle(std::move(handle)), m_connected(connected) {}

  bool Connect() override {
    if (!m_handle) {
      SetLastError(ERROR_INVALID_HANDLE);
      return false;
    }
    if (m_connected) {
      SetLastError(ERROR_PIPE_CONNECTED);
      return false;
    }
    // A host that connected between the creation and this call is connected already: the
    // system then answers ERROR_PIPE_CONNECTED, which counts as success here.
    if (!::ConnectNamedPipe(m_handle.get(), nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) return false;
    m_connected = true;
    return true;
  }

  bool Write(const void* data, uint32_t size, uint32_t* written) override {
    if (written) *written = 0;
    if (!m_connected) return NotConnected();
    unsigned long sent = 0;
    if (!::WriteFile(m_handle.get(), data, size, &sent, nullptr)) return PeerGone();
    if (written) *written = static_cast<uint32_t>(sent);
    return true;
  }

  // ReadFile in message mode: a message longer than `size` fills the buffer and fails with
  // ERROR_MORE_DATA; the rest of the same message is delivered by the next read.
  bool Read(void* data, uint32_t size, uint32_t* read) override {
    if (read) *read = 0;
    if (!m_connected) return NotConnected();
    unsigned long got = 0;
    const BOOL ok = ::ReadFile(m_handle.get(), data, size, &got, nullptr);
    if (read) *read = static_cast<uint32_t>(got);
    if (!ok) return GetLastError() == ERROR_MORE_DATA ? false : PeerGone();
    return true;
  }

  // The handle is synchronous, so the wait asks PeekNamedPipe every millisecond: a reply time-out
  // is the only user, and a synchronous handle keeps Read and Write plain ReadFile and WriteFile.
  // The peer's end counts as readable: the next Read reports it.
  int WaitReadable(DWORD timeoutMs) override {
    if (!m_connected) {
      NotConnected();
      return -1;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      unsigned long available = 0;
      if (!::PeekNamedPipe(m_handle.get(), nullptr, 0, nullptr, &available, nullptr)) {
        const DWORD error = GetLastError();
        if (error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA || error == ERROR_PIPE_NOT_CONNECTED) return 1;
        return -1;
      }
      if (available > 0) return 1;
      if (timeoutMs != INFINITE && std::chrono::steady_clock::now() >= deadline) return 0;
      platform::Sleep(1);
    }
  }

  // No flush and no disconnect: the peer still reads what was written, then sees the end.
  bool Close() override {
    m_connected = false;
    HANDLE handle = m_handle.release();
    return handle == nullptr || ::CloseHandle(handle) != FALSE;
  }

 private:
  static bool NotConnected() {
    SetLastError(ERROR_BROKEN_PIPE);
    return false;
  }

  win32::UniqueKernelHandle m_handle;
  bool m_connected;
};

}  // namespace

// One instance, message mode both ways, blocking; remote clients are refused and the DACL admits
// only the user the service runs as, so nobody else can open the pipe at all.
std::unique_ptr<Pipe> Pipe::CreateServer(const char* path, uint32_t bufferSize) {
  if (!path || !*path) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto security = win32::OwnUserSecurity::Create();
  if (!security) return nullptr;
  win32::UniqueKernelHandle handle = win32::FromFileHandle(::CreateNamedPipeA(
      path, PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
      1, bufferSize, bufferSize, 0, security->Attributes()));
  if (!handle) return nullptr;
  return std::make_unique<NamedPipe>(std::move(handle), false);
}

// Retries while no instance of the name exists yet and waits with WaitNamedPipeA while the one
// instance serves another client, until timeoutMs has passed. The client end is switched to
// message reads, as the server's end is.
std::unique_ptr<Pipe> Pipe::ConnectClient(const char* path, DWORD timeoutMs) {
  if (!path || !*path) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    win32::UniqueKernelHandle handle = win32::FromFileHandle(
        ::CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    if (handle) {
      unsigned long mode = PIPE_READMODE_MESSAGE;
      if (!::SetNamedPipeHandleState(handle.get(), &mode, nullptr, nullptr)) return nullptr;
      return std::make_unique<NamedPipe>(std::move(handle), true);
    }
    const DWORD error = GetLastError();
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    const bool retry = error == ERROR_FILE_NOT_FOUND || error == ERROR_PIPE_BUSY;
    if (!retry || (timeoutMs != INFINITE && elapsed.count() >= static_cast<long long>(timeoutMs))) {
      SetLastError(error);
      return nullptr;
    }
    if (error == ERROR_PIPE_BUSY) {
      const DWORD left = timeoutMs == INFINITE ? NMPWAIT_WAIT_FOREVER : timeoutMs - static_cast<DWORD>(elapsed.count());
      ::WaitNamedPipeA(path, left);
    } else {
      platform::Sleep(5);
    }
  }
}

}  // namespace platform
