// FfLocalPipeServer: the handlers of the commands: the decoder's operation, the shared-memory
// work of the command, then the reply when the handler serves the request.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/SharedMemory.h"
#include "platform/SystemMemory.h"
#include "service/FfLocalPipeServer.h"

using vorelav::AvStreamFacts;
using vorelav::kStreamFactsBytes;
using vorelav::WriteStreamFacts;

HRESULT FfLocalPipeServer::Reply(HRESULT status) {
  if (!m_dispatching) return status;
  if (!m_pipeServer) return E_POINTER;
  uint8_t reply[kStatusReplyBytes];
  WriteLe32(static_cast<uint32_t>(status), reply);
  return m_pipeServer->Write(reply, sizeof reply);
}

HRESULT FfLocalPipeServer::Reply(HRESULT status, uint32_t value) {
  if (!m_dispatching) return status;
  if (!m_pipeServer) return E_POINTER;
  uint8_t reply[kValueReplyBytes];
  WriteLe32(static_cast<uint32_t>(status), reply);
  WriteLe32(value, reply + kStatusReplyBytes);
  return m_pipeServer->Write(reply, sizeof reply);
}

template <typename Operation>
HRESULT FfLocalPipeServer::ReplyStatus(Operation operation) {
  return Reply(operation());
}

// The value replied is the 32 bits the operation stored in its output (a float's bits unchanged).
template <typename T, typename Operation>
HRESULT FfLocalPipeServer::ReplyValue(T* out, Operation operation) {
  static_assert(sizeof(T) == sizeof(uint32_t));
  const HRESULT status = operation(out);
  uint32_t value = 0;
  if (out != nullptr) std::memcpy(&value, out, sizeof value);
  return Reply(status, value);
}

// The mapping holds one frame or one audio chunk, whichever is larger, so that every chunk fits
// and a file with audio only gets a region too; a frame starts at its first byte.
HRESULT FfLocalPipeServer::Open(const char* path) {
  // The source open before, if any, is closed whatever the new one gives: its region goes too.
  AbandonAudioTransfer();
  if (m_sharedMemory) (void)m_sharedMemory->Release();
  m_regionBytes = 0;
  const HRESULT opened = FfInProc::Open(path);
  HRESULT status = opened;
  if (status >= 0 && m_sharedMemory) {
    const auto size = static_cast<uint32_t>(RegionBytesForSource());
    const CString name = GetInstanceName();
    m_sharedMemory->SetName(name);
    status = m_sharedMemory->Create(size, 0);
    // The name carries this process's id, and SetName has just let go of any region this object
    // made before: a region of this name is left from an ended process that had the same id
    // (killed before it could remove the name). It is stale and gives way to a fresh one.
    if (status == HRESULT_ALREADY_EXISTS && platform::SharedMemoryObject::RemoveName(name.str()))
      status = m_sharedMemory->Create(size, 0);
    if (status >= 0) status = m_sharedMemory->Map();
    if (status >= 0) m_regionBytes = size;
    // A file numbered by time although by picture was asked says so once its region is mapped.
    if (status >= 0 && opened == kStatusNumberedByTime) status = opened;
  }
  return Reply(status);
}

HRESULT FfLocalPipeServer::Close() {
  AbandonAudioTransfer();
  HRESULT status = FfInProc::Close();
  if (status >= 0 && m_sharedMemory) status = m_sharedMemory->Release();
  m_regionBytes = 0;
  return Reply(status);
}

HRESULT FfLocalPipeServer::AllocateBuffers(int count) {
  return ReplyStatus([&] { return FfInProc::AllocateBuffers(count); });
}

HRESULT FfLocalPipeServer::StartDecodeAhead() {
  return ReplyStatus([&] { return FfInProc::StartDecodeAhead(); });
}

HRESULT FfLocalPipeServer::StopDecodeAhead() {
  return ReplyStatus([&] { return FfInProc::StopDecodeAhead(); });
}

HRESULT FfLocalPipeServer::DestroyStopEvent() {
  return ReplyStatus([&] { return FfInProc::DestroyStopEvent(); });
}

HRESULT FfLocalPipeServer::Wait(DWORD timeoutMs) {
  return ReplyStatus([&] { return FfInProc::Wait(timeoutMs); });
}

namespace {

// Sets the large-block limit of a walk for the scope of a command that may walk (without
// decode-ahead), and the usual one again after it.
class WalkBlocks {
 public:
  explicit WalkBlocks(bool walks) : m_walks(walks) {
    if (m_walks) (void)platform::MapLargeBlocksAlone(FfLocalPipeServer::kWalkLargeBlockBytes);
  }
  ~WalkBlocks() {
    if (m_walks) (void)platform::MapLargeBlocksAlone(FfLocalPipeServer::kLargeBlockBytes);
  }
  WalkBlocks(const WalkBlocks&) = delete;
  WalkBlocks& operator=(const WalkBlocks&) = delete;

 private:
  bool m_walks;
};

}  // namespace

HRESULT FfLocalPipeServer::Seek(int frame) {
  const WalkBlocks blocks(!IsDecodeAheadRunning());
  return ReplyStatus([&] { return FfInProc::Seek(frame); });
}

// Copies exactly one frame into the mapping (which may be larger than a frame), then gives the
// frame back whatever the copy gave, a throw included.
HRESULT FfLocalPipeServer::Fetch(int frame, void** pixels) {
  const WalkBlocks blocks(!IsDecodeAheadRunning());
  void* local = nullptr;
  void** target = pixels != nullptr ? pixels : &local;
  HRESULT status = E_FAIL;
  try {
    status = FfInProc::Fetch(frame, target);
    if (status >= 0) {
      struct GiveBack {
        FfLocalPipeServer& server;
        ~GiveBack() { server.FfInProc::ReleaseFrame(); }
      } giveBack{*this};
      const int size = FrameSize();
      if (!m_sharedMemory) {
        status = E_POINTER;
      } else {
        status = size > 0 ? m_sharedMemory->Write(*target, static_cast<uint32_t>(size)) : E_FAIL;
      }
    }
  } catch (...) {
    status = E_FAIL;
  }
  return Reply(status, 0);
}

// A new block is prepared from the open source when none is being sent: at the first transfer
// command, after the last chunk of a block, after a failed preparation, and after an Open or a
// Close (which abandon a transfer in progress).
HRESULT FfLocalPipeServer::ReadAudio(VARIANT* result) {
  HRESULT status = S_OK;
  if (!m_transferBlock) {
    VARIANT local;
    VARIANT* variant = result != nullptr ? result : &local;
    status = FfInProc::ReadAudio(variant);
    if (status >= 0) {
      int32_t bytes = 0;
      m_transferBlock.reset(variant->byref);
      status = AudioBlockBytesOfHeader(m_transferBlock.get(), &bytes);
      if (status >= 0) {
        m_transferCursor = static_cast<uint8_t*>(m_transferBlock.get());
        m_transferRemaining = bytes;
      } else {
        m_transferBlock.reset();
      }
    }
  }
  if (status >= 0) status = SendAudioChunk();
  return Reply(status, static_cast<uint32_t>(m_chunkSize));
}

// Copies the next chunk to the start of the mapping. A chunk the mapping refuses is not skipped:
// the cursor moves only past a chunk that was copied, so nothing of the block is lost.
HRESULT FfLocalPipeServer::SendAudioChunk() {
  if (!m_sharedMemory) return E_POINTER;
  if (m_transferRemaining <= 0) return S_OK;
  const int32_t n = std::min(m_transferRemaining, m_chunkSize);
  const HRESULT status = m_sharedMemory->Write(m_transferCursor, static_cast<uint32_t>(n));
  if (status < 0) return status;
  m_transferCursor += n;
  m_transferRemaining -= n;
  if (m_transferRemaining == 0) AbandonAudioTransfer();
  return status;
}

void FfLocalPipeServer::AbandonAudioTransfer() {
  m_transferBlock.reset();
  m_transferCursor = nullptr;
  m_transferRemaining = 0;
}

HRESULT FfLocalPipeServer::GetWidth(int* out) {
  return ReplyValue(out, [&](int* o) { return FfInProc::GetWidth(o); });
}

HRESULT FfLocalPipeServer::GetHeight(int* out) {
  return ReplyValue(out, [&](int* o) { return FfInProc::GetHeight(o); });
}

HRESULT FfLocalPipeServer::GetBitsPerPixel(int* out) {
  return ReplyValue(out, [&](int* o) { return FfInProc::GetBitsPerPixel(o); });
}

HRESULT FfLocalPipeServer::GetFrameCount(int* out) {
  return ReplyValue(out, [&](int* o) { return FfInProc::GetFrameCount(o); });
}

HRESULT FfLocalPipeServer::GetFrameRate(float* out) {
  return ReplyValue(out, [&](float* o) { return FfInProc::GetFrameRate(o); });
}

HRESULT FfLocalPipeServer::GetCodecTag(int* out) {
  return ReplyValue(out, [&](int* o) { return FfInProc::GetCodecTag(o); });
}

HRESULT FfLocalPipeServer::GetChannels(int* out) {
  return ReplyValue(out, [&](int* o) { return FfInProc::GetChannels(o); });
}

HRESULT FfLocalPipeServer::GetSampleRate(int* out) {
  return ReplyValue(out, [&](int* o) { return FfInProc::GetSampleRate(o); });
}

HRESULT FfLocalPipeServer::GetAudioDuration(int* out) {
  return ReplyValue(out, [&](int* o) { return FfInProc::GetAudioDuration(o); });
}

HRESULT FfLocalPipeServer::SetFrameNumbering(int numbering) {
  return ReplyStatus([&] { return FfInProc::SetFrameNumbering(numbering); });
}

HRESULT FfLocalPipeServer::GetFrameTime(int frame, int64_t* out) { return Reply(WriteFrameTimes(frame, 1, out)); }

HRESULT FfLocalPipeServer::GetFrameTimes(int first, int count, int64_t* out) {
  const HRESULT status = WriteFrameTimes(first, count, out);
  return Reply(status, SUCCEEDED(status) ? static_cast<uint32_t>(count) : 0);
}

// The range is checked against the frames first, then against the mapping, before anything is
// made: a count of two thousand million would ask for 16 GB.
HRESULT FfLocalPipeServer::WriteFrameTimes(int first, int count, int64_t* out) {
  int frames = 0;
  HRESULT status = FfInProc::GetFrameCount(&frames);
  if (FAILED(status)) return status;
  if (first < 0 || count < 0 || first > frames - count) return E_INVALIDARG;
  const uint64_t bytes = uint64_t{kFrameTimeBytes} * static_cast<uint64_t>(count);
  if (!m_sharedMemory || m_sharedMemory->GetView() == nullptr) return E_POINTER;
  if (bytes > m_regionBytes) return kStatusTimesDoNotFit;
  std::vector<int64_t> times(static_cast<size_t>(count));
  status = FfInProc::GetFrameTimes(first, count, times.data());
  if (FAILED(status) || count == 0) return status;
  std::vector<uint8_t> layout(static_cast<size_t>(bytes));
  for (size_t i = 0; i < times.size(); ++i) WriteLe64(times[i], layout.data() + i * kFrameTimeBytes);
  if (out != nullptr) std::copy(times.begin(), times.end(), out);
  return m_sharedMemory->Write(layout.data(), static_cast<uint32_t>(bytes));
}

HRESULT FfLocalPipeServer::GetStreamFacts(AvStreamFacts* out) {
  AvStreamFacts local;
  AvStreamFacts* facts = out != nullptr ? out : &local;
  HRESULT status = FfInProc::GetStreamFacts(facts);
  if (SUCCEEDED(status)) {
    uint8_t layout[kStreamFactsBytes];
    WriteStreamFacts(*facts, layout);
    status = m_sharedMemory ? m_sharedMemory->Write(layout, sizeof layout) : E_POINTER;
  }
  return Reply(status, SUCCEEDED(status) ? kStreamFactsBytes : 0);
}

HRESULT FfLocalPipeServer::SeekAudio(uint32_t firstFrame) {
  return ReplyStatus([&] { return FfInProc::SeekAudio(firstFrame); });
}

// The room is the mapping's, whatever the caller says: the window is copied there.
HRESULT FfLocalPipeServer::ReadAudioWindow(int frames, int /*roomBytes*/, std::vector<uint8_t>* window) {
  std::vector<uint8_t> local;
  std::vector<uint8_t>* target = window != nullptr ? window : &local;
  HRESULT status = E_POINTER;
  uint32_t delivered = 0;
  if (m_sharedMemory) {
    status = FfInProc::ReadAudioWindow(frames, RegionBytesForSource(), target);
    if (status >= 0) status = m_sharedMemory->Write(target->data(), static_cast<uint32_t>(target->size()));
    if (status >= 0) delivered = AudioHeaderValue(target->data(), kAudioFieldSampleFrames);
  }
  return Reply(status, delivered);
}

HRESULT FfLocalPipeServer::SetPixelFormat(int layout) {
  return ReplyStatus([&] { return FfInProc::SetPixelFormat(layout); });
}

HRESULT FfLocalPipeServer::SetOutputSize(int packed) {
  return ReplyStatus([&] { return FfInProc::SetOutputSize(packed); });
}

HRESULT FfLocalPipeServer::SetConversion(int conversion) {
  return ReplyStatus([&] { return FfInProc::SetConversion(conversion); });
}

HRESULT FfLocalPipeServer::SetOrientation(int orientation) {
  return ReplyStatus([&] { return FfInProc::SetOrientation(orientation); });
}
