// POSIX: the message-mode pipe as an AF_UNIX SOCK_SEQPACKET socket in Linux's abstract namespace.
#include "platform/Pipe.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "platform/LastError.h"
#include "platform/posix/Poll.h"
#include "platform/posix/TerminationRequestFd.h"
#include "platform/posix/UniqueFd.h"

namespace platform {
namespace {

// The address is the pipe path text itself behind the leading NUL byte, without a trailing
// NUL. False with ERROR_FILENAME_EXCED_RANGE when the path does not fit the address.
bool MakeAddress(const char* path, sockaddr_un* address, socklen_t* length) {
  const size_t textLength = path ? std::strlen(path) : 0;
  if (textLength == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (textLength + 1 > sizeof(address->sun_path)) {
    SetLastErrorFromNative(ENAMETOOLONG);
    return false;
  }
  std::memset(address, 0, sizeof(*address));
  address->sun_family = AF_UNIX;
  std::memcpy(address->sun_path + 1, path, textLength);
  *length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + textLength);
  return true;
}

// Waits until `fd` can be read (or has hung up), until `deadline` at most. Once the process has
// been asked to end (see platform/TerminationRequest.h) the wait fails with ERROR_BROKEN_PIPE: for
// the pipe that is the host's end. Past the deadline it fails with ERROR_SEM_TIMEOUT. Without a
// watch and without a deadline it returns at once.
bool WaitForInputOrEnd(int fd, std::optional<std::chrono::steady_clock::time_point> deadline) {
  const int request = posix::TerminationRequestFd();
  if (request < 0 && !deadline) return true;
  DWORD timeoutMs = INFINITE;
  if (deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
    timeoutMs = left.count() > 0 ? static_cast<DWORD>(left.count()) : 0;
  }
  pollfd entries[2] = {{fd, POLLIN, 0}, {request, POLLIN, 0}};
  const int ready = posix::PollFor(entries, request < 0 ? 1 : 2, timeoutMs);
  if (ready < 0) {
    SetLastErrorFromNative(errno);
    return false;
  }
  if (request >= 0 && entries[1].revents != 0) {
    SetLastError(ERROR_BROKEN_PIPE);
    return false;
  }
  if (ready == 0) {
    SetLastError(ERROR_SEM_TIMEOUT);
    return false;
  }
  return true;
}

// The kernel's socket table lists every socket bound to the pipe path. A connected server stops
// listening, but its end of the connection keeps the name (in the connected state, 03): the one
// instance is then taken. A socket bound and not yet listening, or listening (the accepting flag
// 0x10000), is not: a connect is refused or queued only until the server gets there.
bool InstanceIsTaken(const char* path) {
  std::ifstream table("/proc/net/unix");
  const std::string wanted = std::string(" @") + path;
  bool connected = false;
  for (std::string line; std::getline(table, line);) {
    if (line.size() < wanted.size() || line.compare(line.size() - wanted.size(), wanted.size(), wanted) != 0) continue;
    // "Num: RefCount Protocol Flags Type St Inode Path"
    char number[32];
    unsigned refCount = 0, protocol = 0, flags = 0, type = 0, state = 0;
    if (std::sscanf(line.c_str(), "%31s %x %x %x %x %x", number, &refCount, &protocol, &flags, &type, &state) != 6)
      continue;
    if ((flags & 0x10000u) != 0) return false;  // listening
    if (state == 3) connected = true;
  }
  return connected;
}

// The effective user of the process at the other end of a connected socket; false with errno set.
bool PeerUser(int fd, uid_t* user) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return false;
  *user = credentials.uid;
  return true;
}

class SocketPipe final : public Pipe {
 public:
  SocketPipe(UniqueFd listener, UniqueFd connection)
      : m_listener(std::move(listener)), m_connection(std::move(connection)) {}

  bool Connect(DWORD timeoutMs) override {
    if (m_connection) {
      SetLastError(ERROR_PIPE_CONNECTED);
      return false;
    }
    if (!m_listener) {
      SetLastError(ERROR_INVALID_HANDLE);
      return false;
    }
    const uid_t ownUser = ::geteuid();
    // One deadline for the whole wait: peers of other users refused meanwhile do not extend it.
    std::optional<std::chrono::steady_clock::time_point> deadline;
    if (timeoutMs != INFINITE) deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      if (!WaitForInputOrEnd(m_listener.get(), deadline)) return false;
      UniqueFd peer(::accept4(m_listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!peer) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        SetLastErrorFromNative(errno);
        return false;
      }
      // The abstract namespace has no file permissions: only a peer of our own effective user
      // may be the host. Anybody else is disconnected at once and the wait goes on.
      uid_t peerUser = 0;
      if (!PeerUser(peer.get(), &peerUser) || peerUser != ownUser) continue;
      // One instance: once the host is connected nobody else can connect, and peers still in the
      // listen queue are reset.
      m_listener.reset();
      m_connection = std::move(peer);
      return true;
    }
  }

  bool Write(const void* data, uint32_t size, uint32_t* written) override {
    if (written) *written = 0;
    if (!m_connection) return NotConnected();
    ssize_t sent;
    do {
      sent = ::send(m_connection.get(), data, size, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0) {
      SetLastErrorFromNative(errno);
      return false;
    }
    if (written) *written = static_cast<uint32_t>(sent);
    return true;
  }

  bool Read(void* data, uint32_t size, uint32_t* read) override {
    if (read) *read = 0;
    if (!m_connection) return NotConnected();
    if (m_pendingOffset < m_pending.size()) return DeliverPending(data, size, read);

    if (!WaitForInputOrEnd(m_connection.get(), std::nullopt)) return false;
    // The length of the next record without taking it.
    ssize_t length;
    do {
      length = ::recv(m_connection.get(), nullptr, 0, MSG_PEEK | MSG_TRUNC);
    } while (length < 0 && errno == EINTR);
    if (length < 0) {
      SetLastErrorFromNative(errno);
      return false;
    }
    // recv gives 0 for a zero-length message and for the peer's end alike. The peer's end is
    // told by the hang-up that poll reports; a zero-length message queued just before the
    // peer's end is therefore taken as the end (the protocol sends no empty messages).
    if (length == 0 && PeerHasHungUp()) {
      SetLastError(ERROR_BROKEN_PIPE);
      return false;
    }
    if (static_cast<size_t>(length) <= size) {
      const ssize_t got = ReceiveRecord(data, size);
      if (got < 0) return false;
      if (read) *read = static_cast<uint32_t>(got);
      return true;
    }
    // Longer than asked for: take the whole record and hand it out in parts.
    try {
      m_pending.resize(static_cast<size_t>(length));
    } catch (const std::bad_alloc&) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return false;
    }
    const ssize_t got = ReceiveRecord(m_pending.data(), m_pending.size());
    if (got < 0) {
      m_pending.clear();
      return false;
    }
    m_pending.resize(static_cast<size_t>(got));
    m_pendingOffset = 0;
    return DeliverPending(data, size, read);
  }

  int WaitReadable(DWORD timeoutMs) override {
    if (!m_connection) {
      NotConnected();
      return -1;
    }
    if (m_pendingOffset < m_pending.size()) return 1;
    pollfd entry{m_connection.get(), POLLIN, 0};
    const int ready = posix::PollFor(&entry, 1, timeoutMs);
    if (ready < 0) {
      SetLastErrorFromNative(errno);
      return -1;
    }
    return ready > 0 ? 1 : 0;
  }

  bool Close() override {
    m_pending.clear();
    m_pendingOffset = 0;
    m_listener.reset();
    const int fd = m_connection.release();
    if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) {
      SetLastErrorFromNative(errno);
      return false;
    }
    return true;
  }

 private:
  static bool NotConnected() {
    SetLastError(ERROR_BROKEN_PIPE);
    return false;
  }

  bool PeerHasHungUp() const {
    pollfd entry{m_connection.get(), POLLIN, 0};
    return ::poll(&entry, 1, 0) > 0 && (entry.revents & (POLLHUP | POLLERR)) != 0;
  }

  // Takes one whole record into `data`; -1 with the last error set.
  ssize_t ReceiveRecord(void* data, size_t size) {
    ssize_t got;
    do {
      got = ::recv(m_connection.get(), data, size, 0);
    } while (got < 0 && errno == EINTR);
    if (got < 0) SetLastErrorFromNative(errno);
    return got;
  }

  bool DeliverPending(void* data, uint32_t size, uint32_t* read) {
    const size_t left = m_pending.size() - m_pendingOffset;
    const size_t part = left < size ? left : size;
    if (part > 0) std::memcpy(data, m_pending.data() + m_pendingOffset, part);
    m_pendingOffset += part;
    if (read) *read = static_cast<uint32_t>(part);
    if (m_pendingOffset < m_pending.size()) {
      SetLastError(ERROR_MORE_DATA);
      return false;
    }
    m_pending.clear();
    m_pendingOffset = 0;
    return true;
  }

  UniqueFd m_listener;    // listening until the host has connected
  UniqueFd m_connection;  // the one peer
  // The part of the current message that a short Read has not delivered yet.
  std::vector<unsigned char> m_pending;
  size_t m_pendingOffset = 0;
};

}  // namespace

bool Pipe::InstanceTaken(const char* path) { return path != nullptr && InstanceIsTaken(path); }

// The buffer size is advisory here, as for the system's pipes: a seqpacket record must fit the
// socket's send buffer whole, so the system's default buffers (far above 512 bytes) are kept
// and a message larger than the buffer size still travels as one record.
std::unique_ptr<Pipe> Pipe::CreateServer(const char* path, uint32_t /*bufferSize*/) {
  sockaddr_un address;
  socklen_t length;
  if (!MakeAddress(path, &address, &length)) return nullptr;
  UniqueFd listener(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
  if (!listener) {
    SetLastErrorFromNative(errno);
    return nullptr;
  }
  // A small backlog is enough: one host, plus peers that get refused.
  if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
      ::listen(listener.get(), 8) != 0) {
    SetLastErrorFromNative(errno);
    return nullptr;
  }
  return std::make_unique<SocketPipe>(std::move(listener), UniqueFd());
}

std::unique_ptr<Pipe> Pipe::ConnectClient(const char* path, DWORD timeoutMs) {
  sockaddr_un address;
  socklen_t length;
  if (!MakeAddress(path, &address, &length)) return nullptr;
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    UniqueFd connection(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    if (!connection) {
      SetLastErrorFromNative(errno);
      return nullptr;
    }
    if (::connect(connection.get(), reinterpret_cast<const sockaddr*>(&address), length) == 0) {
      // The abstract namespace has no permissions: anybody may bind a name first. Only a server
      // of our own user is the one we meant to reach.
      uid_t serverUser = 0;
      if (!PeerUser(connection.get(), &serverUser)) {
        SetLastErrorFromNative(errno);
        return nullptr;
      }
      if (serverUser != ::geteuid()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
      }
      return std::make_unique<SocketPipe>(UniqueFd(), std::move(connection));
    }
    const int error = errno;
    // Nobody listens yet, the one instance serves another client, or the listen queue is full:
    // try again until the time-out, as a Windows client waits for a free instance.
    const bool retry = error == ECONNREFUSED || error == ENOENT || error == EAGAIN || error == EINTR;
    const auto elapsed = std::chrono::steady_clock::now() - start;
    if (!retry || (timeoutMs != INFINITE && elapsed >= std::chrono::milliseconds(timeoutMs))) {
      // Given up: a server whose one instance serves another client is busy; a name nobody holds,
      // or one whose server does not listen yet, is "not found". The table is read once, here,
      // not on every retry.
      const bool busy = error == EAGAIN || (error == ECONNREFUSED && InstanceIsTaken(path));
      if (busy) {
        SetLastError(ERROR_PIPE_BUSY);
      } else {
        SetLastErrorFromNative(error);
      }
      return nullptr;
    }
    ::usleep(5000);
  }
}

}  // namespace platform
