// A host for protocol tests: starts the real service executable, connects over its pipe, sends
// requests, reads replies, and maps the service's shared memory by name as a host does.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ipc/INamedPipeClient.h"
#include "ipc/ISharedMemory.h"
#include "platform/Process.h"
#include "platform/SharedMemory.h"
#include "protocol/AvProtocol.h"
#include "testing/LaunchedService.h"
#include "testing/TestSystem.h"

namespace service::tests {

constexpr DWORD kTimeoutMs = vorel::testing::kServiceWaitMs;
constexpr uint32_t kChunkSize = kAudioChunkBytes;

struct Reply {
  uint32_t length = 0;  // bytes of the reply message; 0 when none came in time
  HRESULT status = 0;
  uint32_t value = 0;   // the second field of an 8-byte reply
};

class ServiceHost {
 public:
  ServiceHost() {
    EXPECT_EQ(m_service.StartStatus(), S_OK);
    m_pipe.SetName(m_service.Instance().c_str());
    EXPECT_EQ(m_pipe.Open(), S_OK);
  }
  // The host's end; a service that does not end within the time-out is killed.
  ~ServiceHost() { Disconnect(); }
  ServiceHost(const ServiceHost&) = delete;
  ServiceHost& operator=(const ServiceHost&) = delete;

  // One request message of exactly these bytes, and its reply.
  Reply Send(const std::vector<uint8_t>& message) {
    EXPECT_EQ(m_pipe.Write(message.data(), static_cast<uint32_t>(message.size())), S_OK);
    return Receive();
  }
  Reply Send(uint32_t code) { return Send(Bytes({code})); }
  Reply Send(uint32_t code, uint32_t argument) { return Send(Bytes({code, argument})); }
  Reply Open(const std::string& path) {
    std::vector<uint8_t> message = Bytes({1});
    message.insert(message.end(), path.begin(), path.end());
    message.push_back(0);
    return Send(message);
  }

  // The next reply; length 0 when none arrives within the time-out.
  Reply Receive() {
    Reply reply;
    if (m_pipe.WaitReadable(kTimeoutMs) != S_OK) return reply;
    uint8_t buffer[64] = {};
    uint32_t size = sizeof buffer;
    EXPECT_EQ(m_pipe.Read(buffer, &size), S_OK);
    reply.length = size;
    if (size >= 4) std::memcpy(&reply.status, buffer, 4);
    if (size >= 8) std::memcpy(&reply.value, buffer + 4, 4);
    return reply;
  }

  // True when the request before left no reply behind: the next request's reply is the next
  // message (code 0 is answered with the 4-byte E_NOTIMPL).
  bool NothingMoreWasReplied() {
    const Reply next = Send(0u);
    return next.length == 4 && next.status == E_NOTIMPL;
  }

  // Maps the region named after the instance, as the host does after the Open reply.
  bool MapRegion(ISharedMemory* region) {
    region->SetName(m_service.Instance().c_str());
    return region->Open() == S_OK && region->Map() == S_OK;
  }

  // Size of the service's shared memory object as a mapping of it by name shows it; -1 when
  // there is none. Compare it with MappedSize(bytes asked for).
  int64_t RegionSize() const {
    const auto object = platform::SharedMemoryObject::Open(m_service.Instance());
    if (!object) return -1;
    uint64_t size = 0;
    const platform::UniqueView view(object->Map(&size));
    return view ? static_cast<int64_t>(size) : -1;
  }

  // What RegionSize shows for a region created with `bytes`: exactly that on POSIX, where the
  // object has a size; the view's whole pages on Windows, where only a view tells a size.
  static int64_t MappedSize(int64_t bytes) {
    if (!vorel::testing::kWindows) return bytes;
    const int64_t page = platform::PageSize();
    return (bytes + page - 1) / page * page;
  }

  // Resident memory of the service in bytes; -1 when it cannot be read.
  int64_t ResidentBytes() {
    const uint64_t bytes = platform::ProcessResidentBytes(m_service.ProcessId());
    return bytes > 0 ? static_cast<int64_t>(bytes) : -1;
  }

  // Ends the session: the service's exit code after the host's end (-1 when it did not end).
  int Disconnect() {
    m_pipe.Close();
    return m_service.ExitCode(kTimeoutMs);
  }

  const std::string& Instance() const { return m_service.Instance(); }
  uint32_t ProcessId() { return m_service.ProcessId(); }

  static std::vector<uint8_t> Bytes(std::initializer_list<uint32_t> fields) {
    std::vector<uint8_t> bytes(fields.size() * 4);
    size_t at = 0;
    for (uint32_t field : fields) {
      std::memcpy(bytes.data() + at, &field, 4);
      at += 4;
    }
    return bytes;
  }

 private:
  vorel::testing::LaunchedService m_service;
  INamedPipeClient m_pipe{kTimeoutMs};
};

}  // namespace service::tests
