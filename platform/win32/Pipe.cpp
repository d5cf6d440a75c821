// Win32: the message-mode pipe as a named pipe of the system, server and client ends.
#include "platform/Pipe.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>

#include "platform/TerminationRequest.h"
#include "platform/Thread.h"
#include "platform/win32/Handle.h"
#include "platform/win32/OwnUserSecurity.h"
#include "platform/win32/TerminationRequestEvent.h"

namespace platform {
namespace {

// The system tells a gone peer by more than one number: a write to a pipe whose other end has
// closed gives ERROR_NO_DATA, any call on a disconnected instance ERROR_PIPE_NOT_CONNECTED. Both
// are the peer's end, which this layer reports as ERROR_BROKEN_PIPE.
bool IsPeerEnd(DWORD error) {
  return error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA || error == ERROR_PIPE_NOT_CONNECTED;
}

bool PeerGone() {
  if (IsPeerEnd(GetLastError())) SetLastError(ERROR_BROKEN_PIPE);
  return false;
}

// The handle is overlapped, but every call completes (or is cancelled) before it returns, as a
// synchronous call does: the overlapped form lets Connect, Read and WaitReadable wait on the
// pipe's own completion together with a termination request (platform/TerminationRequest.h) and a
// time-out, which a blocked synchronous call cannot.
class NamedPipe final : public Pipe {
 public:
  NamedPipe(win32::UniqueKernelHandle handle, win32::UniqueKernelHandle ioDone, bool connected)
      : m_handle(std::move(handle)), m_ioDone(std::move(ioDone)), m_connected(connected) {}

  bool Connect(DWORD timeoutMs) override {
    if (!m_handle) {
      SetLastError(ERROR_INVALID_HANDLE);
      return false;
    }
    if (m_connected) {
      SetLastError(ERROR_PIPE_CONNECTED);
      return false;
    }
    if (!NotRequested()) return false;
    // A host that connected between the creation and this call is connected already: the
    // system then answers ERROR_PIPE_CONNECTED, which counts as success here. One that has also
    // closed its end already gets ERROR_NO_DATA: it is connected too, and its messages are read
    // before its end is seen.
    ::ResetEvent(m_ioDone.get());
    OVERLAPPED io = Fresh();
    const BOOL done = ::ConnectNamedPipe(m_handle.get(), &io);
    const DWORD error = done ? 0 : GetLastError();
    unsigned long unused = 0;
    if ((done || (error != ERROR_PIPE_CONNECTED && error != ERROR_NO_DATA)) &&
        !Finish(done, &io, true, &unused, timeoutMs))
      return false;
    m_connected = true;
    return true;
  }

  bool Write(const void* data, uint32_t size, uint32_t* written) override {
    if (written) *written = 0;
    if (!m_connected) return NotConnected();
    OVERLAPPED io = Fresh();
    unsigned long sent = 0;
    const BOOL done = ::WriteFile(m_handle.get(), data, size, nullptr, &io);
    if (!Finish(done, &io, false, &sent)) return PeerGone();
    if (written) *written = static_cast<uint32_t>(sent);
    return true;
  }

  // Message mode: a message longer than `size` fills the buffer and fails with ERROR_MORE_DATA;
  // the rest of the same message is delivered by the next read.
  bool Read(void* data, uint32_t size, uint32_t* read) override {
    if (read) *read = 0;
    if (!m_connected) return NotConnected();
    if (!NotRequested()) return false;
    if (m_held != Held::kNothing) return ReadHeld(static_cast<uint8_t*>(data), size, read);
    return ReadPipe(data, size, read);
  }

  // A read of the next message into the endpoint's own buffer, waited for on its completion up to
  // timeoutMs: what it took (the message, its first part, or the peer's end) is held for the next
  // Read, so the pipe is read once per message. A time-out cancels the read and leaves the pipe as
  // it was. A termination request counts as readable: the next Read reports it.
  int WaitReadable(DWORD timeoutMs) override {
    if (!m_connected) {
      NotConnected();
      return -1;
    }
    if (m_held != Held::kNothing || TerminationRequested()) return 1;
    OVERLAPPED io = Fresh();
    unsigned long got = 0;
    const BOOL done = ::ReadFile(m_handle.get(), m_heldBytes.data(), kHeldBytes, nullptr, &io);
    const bool ok = Finish(done, &io, true, &got, timeoutMs);
    const DWORD error = ok ? ERROR_SUCCESS : GetLastError();
    if (error == ERROR_SEM_TIMEOUT) return 0;
    if (IsPeerEnd(error)) {
      m_held = Held::kPeerEnd;
      return 1;
    }
    if (!ok && error != ERROR_MORE_DATA) return -1;
    m_held = ok ? Held::kMessage : Held::kMessageGoesOn;
    m_heldSize = static_cast<uint32_t>(got);
    m_heldOffset = 0;
    return 1;
  }

  // No flush and no disconnect: the peer still reads what was written, then sees the end.
  bool Close() override {
    m_held = Held::kNothing;
    m_connected = false;
    HANDLE handle = m_handle.release();
    return handle == nullptr || ::CloseHandle(handle) != FALSE;
  }

 private:
  static bool NotConnected() {
    SetLastError(ERROR_BROKEN_PIPE);
    return false;
  }

  // Once a termination request has come, Connect and Read fail as at the host's end.
  static bool NotRequested() {
    if (!TerminationRequested()) return true;
    SetLastError(ERROR_BROKEN_PIPE);
    return false;
  }

  bool ReadPipe(void* data, uint32_t size, uint32_t* read) {
    OVERLAPPED io = Fresh();
    unsigned long got = 0;
    const BOOL done = ::ReadFile(m_handle.get(), data, size, nullptr, &io);
    const bool ok = Finish(done, &io, true, &got);
    if (read) *read = static_cast<uint32_t>(got);
    if (!ok) return GetLastError() == ERROR_MORE_DATA ? false : PeerGone();
    return true;
  }

  // The held message as the pipe delivers one: in parts with ERROR_MORE_DATA while it is longer
  // than the read, its part still in the pipe read straight after the held bytes. The peer's end
  // stays held: every later Read reports it.
  bool ReadHeld(uint8_t* data, uint32_t size, uint32_t* read) {
    if (m_held == Held::kPeerEnd) {
      SetLastError(ERROR_BROKEN_PIPE);
      return false;
    }
    const uint32_t part = std::min(m_heldSize - m_heldOffset, size);
    if (part > 0) std::memcpy(data, m_heldBytes.data() + m_heldOffset, part);
    m_heldOffset += part;
    if (read) *read = part;
    if (m_heldOffset < m_heldSize) {
      SetLastError(ERROR_MORE_DATA);
      return false;
    }
    const bool goesOn = m_held == Held::kMessageGoesOn;
    m_held = Held::kNothing;
    if (!goesOn) return true;
    if (part == size) {
      SetLastError(ERROR_MORE_DATA);
      return false;
    }
    uint32_t rest = 0;
    const bool ok = ReadPipe(data + part, size - part, &rest);
    if (read) *read = part + rest;
    return ok;
  }

  // ReadFile and WriteFile reset the event themselves when they start; Connect resets it first.
  OVERLAPPED Fresh() {
    OVERLAPPED io{};
    io.hEvent = m_ioDone.get();
    return io;
  }

  // The end of a call that returned `done` (at once, or pending): its count, or false with the
  // last error set.
  bool Finish(BOOL done, OVERLAPPED* io, bool endOnRequest, unsigned long* transferred, DWORD timeoutMs = INFINITE) {
    if (!done && GetLastError() != ERROR_IO_PENDING) {
      // Failed at once (ERROR_MORE_DATA among them): the count is in the overlapped record.
      const DWORD error = GetLastError();
      ::GetOverlappedResult(m_handle.get(), io, transferred, FALSE);
      SetLastError(error);
      return false;
    }
    // Done at once: the result is in the overlapped record, no wait needed.
    if (done) return ::GetOverlappedResult(m_handle.get(), io, transferred, FALSE) != FALSE;
    return Complete(io, endOnRequest, transferred, timeoutMs);
  }

  // Waits for a pending call, or with `endOnRequest` for a termination request too, which
  // cancels the call and fails it with ERROR_BROKEN_PIPE; past timeoutMs the call is cancelled and
  // fails with ERROR_SEM_TIMEOUT.
  bool Complete(OVERLAPPED* io, bool endOnRequest, unsigned long* transferred, DWORD timeoutMs) {
    HANDLE request = endOnRequest ? win32::TerminationRequestEvent() : nullptr;
    HANDLE both[2] = {m_ioDone.get(), request};
    const unsigned long waited = ::WaitForMultipleObjects(request ? 2 : 1, both, FALSE, timeoutMs);
    if (waited == WAIT_OBJECT_0 + 1 || waited == WAIT_TIMEOUT) {
      ::CancelIoEx(m_handle.get(), io);
      const BOOL completed = ::GetOverlappedResult(m_handle.get(), io, transferred, TRUE);
      // A call that completed as its time ran out is done, a read of a longer message among
      // them: the cancel came too late.
      if (waited == WAIT_TIMEOUT && (completed || GetLastError() == ERROR_MORE_DATA)) return completed != FALSE;
      SetLastError(waited == WAIT_TIMEOUT ? ERROR_SEM_TIMEOUT : ERROR_BROKEN_PIPE);
      return false;
    }
    return ::GetOverlappedResult(m_handle.get(), io, transferred, TRUE) != FALSE;
  }

  // Replies and requests are a few bytes; a longer message is held in part.
  static constexpr uint32_t kHeldBytes = 512;
  enum class Held { kNothing, kMessage, kMessageGoesOn, kPeerEnd };

  win32::UniqueKernelHandle m_handle;
  win32::UniqueKernelHandle m_ioDone;  // the event of this endpoint's one call at a time
  bool m_connected;
  // What WaitReadable took from the pipe for the next Read: bytes [m_heldOffset, m_heldSize) of
  // m_heldBytes, and with kMessageGoesOn the rest of that message still in the pipe.
  Held m_held = Held::kNothing;
  std::array<uint8_t, kHeldBytes> m_heldBytes{};
  uint32_t m_heldSize = 0;
  uint32_t m_heldOffset = 0;
};

// The endpoint of an open handle, with the event its calls complete on.
std::unique_ptr<Pipe> MakeEndpoint(win32::UniqueKernelHandle handle, bool connected) {
  win32::UniqueKernelHandle ioDone(::CreateEventA(nullptr, TRUE, FALSE, nullptr));
  if (!ioDone) return nullptr;
  return std::make_unique<NamedPipe>(std::move(handle), std::move(ioDone), connected);
}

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
      path, PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
      1, bufferSize, bufferSize, 0, security->Attributes()));
  if (!handle) return nullptr;
  return MakeEndpoint(std::move(handle), false);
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
        ::CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr));
    if (handle) {
      // Our own servers admit only our user, but anybody may create a pipe of the name first:
      // only a server that runs as our own user is the one we meant to reach.
      unsigned long serverId = 0;
      if (!::GetNamedPipeServerProcessId(handle.get(), &serverId)) return nullptr;
      const win32::UniqueKernelHandle server(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, serverId));
      if (!server || !win32::ProcessHasOwnUser(server.get())) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
      }
      unsigned long mode = PIPE_READMODE_MESSAGE;
      if (!::SetNamedPipeHandleState(handle.get(), &mode, nullptr, nullptr)) return nullptr;
      return MakeEndpoint(std::move(handle), true);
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

// A pipe whose every instance is connected makes the wait time out; one that does not exist fails
// with ERROR_FILE_NOT_FOUND, and a free instance ends the wait at once.
bool Pipe::InstanceTaken(const char* path) {
  if (path == nullptr) return false;
  if (::WaitNamedPipeA(path, 1)) return false;
  return GetLastError() == ERROR_SEM_TIMEOUT;
}

}  // namespace platform
