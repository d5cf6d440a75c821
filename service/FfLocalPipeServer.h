// FfLocalPipeServer: the service object: the decoder, the calling process's identity with its
// pipe server and shared memory, and the command dispatch.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "decoder/audio/AudioBlockWriter.h"
#include "decoder/engine/FfInProc.h"
#include "ipc/IAvDispatch.h"
#include "ipc/ILocalPipeProcess.h"
#include "platform/Status.h"
#include "platform/Variant.h"
#include "protocol/AvProtocol.h"

// The one service object of the process, built during static initialisation. It attaches its
// identity to the running process and creates the pipe server (closed, 512-byte buffer, no
// dispatch target). Each command reaches the override of its IAvService operation, its handler:
// FfInProc's operation, the shared-memory work of the command, and the reply, which a handler
// writes only when it serves the request that Dispatch is handling. When the entry function or
// the destructor calls a handler itself, it does the same work, writes nothing and returns the
// status it would have replied.
class FfLocalPipeServer : public FfInProc, public ILocalPipeProcess, public IAvDispatch {
 public:
  // Blocks from this size on (picture planes, picture tables, ring buffers) are mapped alone, so
  // that their memory goes back when they are freed. Measured on 1080p playback through eight ring
  // buffers: 3-4 MB less resident, as fast; decoders and the ring keep their blocks in pools, so
  // no mapping is made per frame.
  static constexpr size_t kLargeBlockBytes = size_t{256} << 10;
  // The same limit while Fetch or Seek walks without decode-ahead: every reposition makes FFmpeg's
  // H.264 decoder free and make again its per-picture tables (0.5 MB each, per frame thread);
  // mapped alone they came back as fresh pages each time (6,500 page faults, 10-15 ms of a 1080p
  // random fetch), in the heaps the freed ones are found again. Picture planes stay in the
  // decoder's pools either way.
  static constexpr size_t kWalkLargeBlockBytes = size_t{2} << 20;

  FfLocalPipeServer();
  // Uninitialize; writes nothing to the pipe.
  ~FfLocalPipeServer() override;

  // Registers the decoding libraries, then OpenPipe: blocks until the host connects.
  // The status of the first step that fails.
  [[nodiscard]] HRESULT Initialize() override;
  // Names the pipe after the instance name and opens it, blocking until the host connects.
  // E_POINTER without a pipe server; the pipe server's Open status otherwise (0x80070079 when
  // no host connected within the connect time-out).
  [[nodiscard]] HRESULT OpenPipe() override;
  // How long OpenPipe waits for the host; INFINITE (the default) waits for ever.
  void SetConnectTimeout(DWORD timeoutMs);
  // Runs the message loop until the host has gone; its final status (0x8007006D then).
  // E_POINTER without a pipe server.
  HRESULT Run();
  // Takes the decoder down (nothing replied), releases the shared memory, then deletes the pipe
  // server; always 0.
  HRESULT Uninitialize() override;

  // Handlers. Each returns the status of its reply write (E_POINTER without a pipe server), or,
  // when it serves no request, the status it would have replied.
  HRESULT Open(const char* path) override;
  HRESULT Close() override;
  HRESULT AllocateBuffers(int count) override;
  HRESULT StartDecodeAhead() override;
  HRESULT StopDecodeAhead() override;
  HRESULT Fetch(int frame, void** pixels) override;
  HRESULT DestroyStopEvent() override;
  // Also ILocalProcess's Wait: one function for both. The process side's own calls (IsRunning,
  // Terminate) go to ILocalProcess::WaitForExit instead, never here.
  HRESULT Wait(DWORD timeoutMs) override;
  HRESULT Seek(int frame) override;
  // The audio transfer: the next chunk of the audio block, preparing a new block first when none
  // is being sent.
  HRESULT ReadAudio(VARIANT* result) override;
  HRESULT GetWidth(int* out) override;
  HRESULT GetHeight(int* out) override;
  HRESULT GetBitsPerPixel(int* out) override;
  HRESULT GetFrameCount(int* out) override;
  HRESULT GetFrameRate(float* out) override;
  HRESULT GetCodecTag(int* out) override;
  HRESULT GetChannels(int* out) override;
  HRESULT GetSampleRate(int* out) override;
  HRESULT GetAudioDuration(int* out) override;
  HRESULT SetFrameNumbering(int numbering) override;
  // The time (times) as little-endian 64-bit values at byte 0 of the mapping; the range replies
  // its count, or kStatusTimesDoNotFit, writing nothing, when they take more than the mapping.
  HRESULT GetFrameTime(int frame, int64_t* out) override;
  HRESULT GetFrameTimes(int first, int count, int64_t* out) override;
  // The facts' layout (kStreamFactsBytes) at byte 0 of the mapping; replies its size.
  HRESULT GetStreamFacts(vorelav::AvStreamFacts* out) override;
  HRESULT SeekAudio(uint32_t firstFrame) override;
  // The window goes to the start of the mapping, as much of it as the mapping holds; the reply's
  // value is its sample frames (0 on failure).
  HRESULT ReadAudioWindow(int frames, int roomBytes, std::vector<uint8_t>* window) override;
  HRESULT SetPixelFormat(int layout) override;
  HRESULT SetOutputSize(int packed) override;
  HRESULT SetConversion(int conversion) override;
  HRESULT SetOrientation(int orientation) override;

  // IAvDispatch: decodes one request and runs its handler; the handler's status, E_INVALIDARG
  // for a null message (nothing replied). The overload with the length answers a request
  // shorter than its command's layout with E_INVALIDARG, without running the command.
  HRESULT Dispatch(void* message) override;
  HRESULT Dispatch(void* message, uint32_t length) override;

 private:
  // kUnknownLength: the message is read at its offsets whatever its length.
  static constexpr uint32_t kUnknownLength = UINT32_MAX;
  HRESULT DispatchRequest(const uint8_t* message, uint32_t length);
  // Writes a 4-byte or an 8-byte reply while Dispatch serves a request; see the handlers.
  HRESULT Reply(HRESULT status);
  HRESULT Reply(HRESULT status, uint32_t value);
  // Plain handlers: the decoder's operation, then its status (and the value it stored) replied.
  template <typename Operation>
  HRESULT ReplyStatus(Operation operation);
  template <typename T, typename Operation>
  HRESULT ReplyValue(T* out, Operation operation);
  // Drops an audio transfer in progress, releasing its block; the next transfer command
  // prepares a new one.
  void AbandonAudioTransfer();
  HRESULT SendAudioChunk();
  // Writes the frame times into the mapping; the status of the times or of the copy.
  HRESULT WriteFrameTimes(int first, int count, int64_t* out);
  // The bytes of the region for the open source: one frame or one audio chunk, whichever is larger.
  int RegionBytesForSource() { return std::max(FrameSize(), m_chunkSize); }

  // Dispatch is serving a request: its handler replies. The decoder never calls a handler itself
  // (its own calls are not virtual), so a handler runs at most once per request; called from
  // elsewhere (the entry function, the destructor) it replies nothing. Command thread only.
  bool m_dispatching = false;

  // The audio transfer of the command protocol: the block being sent in chunks.
  // The block, released once its last byte is sent; without one the next transfer command
  // prepares a new block.
  PageBlock m_transferBlock;
  uint8_t* m_transferCursor = nullptr;     // next byte to send
  int32_t m_transferRemaining = 0;         // bytes not yet sent
  int32_t m_chunkSize = kAudioChunkBytes;  // most bytes one transfer command moves
  // Bytes of the region made at the last Open (its view is rounded up to whole pages); 0 without one.
  uint32_t m_regionBytes = 0;
};
