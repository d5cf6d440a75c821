// FfInProc: the service interface over the open source, the ring and the decode-ahead worker,
// and frame delivery with Fetch and ReleaseFrame.
#include "decoder/engine/FfInProc.h"

#include <algorithm>
#include <string>
#include <vector>

#include "decoder/engine/ServiceLock.h"
#include "decoder/engine/StreamFacts.h"
#include "platform/SystemMemory.h"

extern "C" {
#include <libavutil/log.h>
}


using vorelav::AvStreamFacts;
namespace {
constexpr DWORD kFetchFreeBufferWaitMs = 0;  // Fetch never waits for a free ring buffer
// What a decode-ahead buffer costs beyond its frame: its pixel buffer object, the block's header,
// the ring's slot state and queue entries (about 300 bytes measured), with room for the heap's own.
constexpr uint64_t kBufferBookkeepingBytes = 512;
// The share of the memory available that the decode-ahead buffers may take: one in this many.
constexpr uint64_t kBufferMemoryShare = 2;
}  // namespace

FfInProc::FfInProc() = default;

FfInProc::~FfInProc() { (void)Uninitialize(); }

int FfInProc::PlaybackDecoderThreads(const AVCodecParameters* parameters) {
  return VideoWalker::PlaybackDecoderThreads(parameters);
}

// FFmpeg 5.1 registers its formats and codecs by itself. The service writes no log, so FFmpeg's
// messages are silenced for the process.
HRESULT FfInProc::Initialize() {
  av_log_set_level(AV_LOG_QUIET);
  return S_OK;
}

HRESULT FfInProc::Uninitialize() {
  (void)StopWorker();
  CloseSource();
  DestroyWorkerStopEvent();
  return S_OK;
}

HRESULT FfInProc::Open(const char* path) { return OpenSource(path); }

// A file with video stays open even when its output cannot be set up, so that its properties
// still answer; one with audio alone answers S_FALSE; anything else is closed again.
HRESULT FfInProc::OpenSource(const char* path) {
  if (m_source.has_value() || m_worker.IsRunning()) CloseSource();
  m_source.emplace();
  const HRESULT opened = m_source->Open(path, m_settings, &m_repositions);
  if (!m_source->HasVideo() && opened != S_FALSE) {
    CloseSource();
    return opened;
  }
  StoreName(path);
  // The decoders of the stream information and the scans of the file are gone by now.
  if (m_source->HasVideo()) platform::ReturnFreeMemory();
  return opened;
}

HRESULT FfInProc::Close() {
  CloseSource();
  return S_OK;
}

void FfInProc::CloseSource() {
  (void)StopWorker();
  ReleaseOutputHandOut();
  m_source.reset();
  StoreName("");
  StoreFrameIndex(-1);
  platform::ReturnFreeMemory();  // an idle service holds no pictures' worth of free memory
}

// The ring is made again, which must not happen under a running worker: refused meanwhile.
HRESULT FfInProc::AllocateBuffers(int count) {
  if (m_worker.IsRunning()) return kStatusDecodeAheadRunning;
  if (count < 0) return E_INVALIDARG;
  const int size = OutputFrameSize();
  if (size <= 0) return E_INVALIDARG;
  // Buffers that with their bookkeeping take more than half of the memory available (under the
  // service's memory ceiling) are refused before any is made, and the ring in place stays, rather
  // than the machine swapping or the service ending once decoding fills them.
  const uint64_t available = platform::AvailableMemoryBytes();
  const uint64_t needed = (static_cast<uint64_t>(size) + kBufferBookkeepingBytes) * static_cast<uint64_t>(count);
  if (available != 0 && needed > available / kBufferMemoryShare) return E_OUTOFMEMORY;
  return m_ring.CreateBuffers(static_cast<unsigned>(size), PBF_HEAP, static_cast<unsigned>(count));
}

HRESULT FfInProc::StartDecodeAhead() {
  if (m_worker.IsRunning()) return S_FALSE;
  if (m_ring.Capacity() == 0) return E_INVALIDARG;
  return m_worker.Start();
}

HRESULT FfInProc::StopDecodeAhead() { return StopWorker(); }

// Drops a lock kept for an output-buffer hand-out first: the worker's final flush needs it.
HRESULT FfInProc::StopWorker() {
  if (!m_worker.IsRunning()) return S_FALSE;
  ReleaseOutputHandOut();
  return m_worker.Stop();
}

HRESULT FfInProc::DestroyStopEvent() {
  DestroyWorkerStopEvent();
  return S_OK;
}

void FfInProc::DestroyWorkerStopEvent() {
  (void)StopWorker();
  m_worker.DestroyStopEvent();
}

bool FfInProc::IsDecodeAheadRunning() { return m_worker.IsRunning(); }

bool FfInProc::IsStopRequested() { return m_worker.IsStopRequested(); }

bool FfInProc::HasBuffers() { return m_ring.Capacity() != 0; }

// A frame still handed out in the output buffer is given up first: the worker needs the lock to
// fill the ring.
HRESULT FfInProc::Wait(DWORD timeoutMs) {
  ReleaseOutputHandOut();
  return m_worker.WaitFull(timeoutMs);
}

HRESULT FfInProc::Seek(int frame) { return SeekFrame(frame); }

HRESULT FfInProc::SeekFrame(int frame) { return PositionFrame(frame, &m_commandPositionings); }

// Past the last picture there is no frame: decoding on would find a later picture or none.
// The checks read the walker under the lock too: decode-ahead swaps its pictures meanwhile.
HRESULT FfInProc::PositionFrame(int frame, int* count) {
  ServiceLock lock(*this);
  if (!HasVideo()) return kStatusNoStream;
  if (!m_source->video->IsPrepared()) return E_POINTER;
  if (frame >= m_source->numbering.Count()) return E_FAIL;
  if (count != nullptr) ++*count;
  return m_source->video->SeekFrame(frame);
}

HRESULT FfInProc::SeekTimestamp(int timestamp) {
  ServiceLock lock(*this);
  if (!HasVideo()) return kStatusNoStream;
  if (!m_source->video->IsPrepared()) return E_POINTER;
  return m_source->video->SeekTimestamp(timestamp);
}

HRESULT FfInProc::ConvertPictureInto(uint8_t* destination) {
  const VideoWalker& video = *m_source->video;
  if (!video.HasPicture()) return E_FAIL;
  m_worker.FinishConversion();  // the stage's job uses the converter
  return m_source->converter.Convert(video.Picture(), destination, m_source->converter.Stride());
}

void FfInProc::SetScalerThreads(int threads) {
  ServiceLock lock(*this);
  m_worker.FinishConversion();
  m_settings.scalerThreads = threads;
  if (m_source.has_value()) m_source->converter.SetThreadCount(threads);
}

// Frame -1 means "none", so a request for it is never taken as the frame in the output buffer.
HRESULT FfInProc::DecodeFrame(int n) {
  if (m_source.has_value() && m_source->outputFrame == n && n != -1) return S_FALSE;
  HRESULT r = SeekFrame(n);
  if (r < 0) return r;
  m_source->outputFrame = -1;
  if (m_source->outputBuffer == nullptr) return E_FAIL;
  r = ConvertPictureInto(m_source->outputBuffer->data);
  if (r >= 0) {
    m_source->outputFrame = n;
    StoreFrameIndex(n);
  }
  return r;
}

// A ring buffer made for another source (another frame size) is never filled: the conversion
// would cut the picture or write past the buffer.
HRESULT FfInProc::DecodeInto(CPixelBuffer* buffer) {
  if (buffer == nullptr || !FitsFrame(buffer)) return E_INVALIDARG;
  const int n = buffer->m_frame;
  if (m_source->outputFrame == n && n != -1 && m_source->outputBuffer != nullptr) {
    buffer->Write(m_source->outputBuffer->data, 0);
    return S_FALSE;
  }
  HRESULT r = SeekFrame(n);
  if (r < 0) return r;
  r = ConvertPictureInto(static_cast<uint8_t*>(buffer->m_data));
  if (r >= 0) StoreFrameIndex(n);
  return r;
}

bool FfInProc::FitsFrame(const CPixelBuffer* buffer) const {
  const int size = OutputFrameSize();
  return buffer->m_data != nullptr && size > 0 && static_cast<int64_t>(buffer->m_size) == size;
}

int FfInProc::OutputFrameSize() const { return HasVideo() ? m_source->converter.FrameSize() : 0; }

int FfInProc::OutputLineSize() const {
  return m_source.has_value() && m_source->outputBuffer != nullptr ? m_source->converter.Stride() : 0;
}

void FfInProc::ReleaseOutputHandOut() {
  if (!m_handOutLocked) return;
  m_handOutLocked = false;
  (void)ICriticalSection::Unlock();
}

// A host that fetches faster than decode-ahead finds its frame still in the conversion stage:
// waiting for that frame alone lets the later ones convert on.
CPixelBuffer* FfInProc::FindDecodedAhead(int frame) {
  CPixelBuffer* buffer = m_ring.FindFrame(frame);
  if (buffer == nullptr && m_worker.IsRunning()) {
    m_worker.WaitForFrame(frame);
    buffer = m_ring.FindFrame(frame);
  }
  return buffer;
}

HRESULT FfInProc::Fetch(int frame, void** pixels) {
  if (pixels == nullptr) return E_INVALIDARG;
  ReleaseOutputHandOut();
  // The frame handed out last, read again after its release: the ring keeps the frames decoded
  // after it, and the worker goes on after its own last frame once this one is decoded again.
  const bool again = frame == m_ring.LastTag();
  CPixelBuffer* buffer = FindDecodedAhead(frame);
  if (buffer == nullptr) {
    (void)ICriticalSection::Lock(INFINITE);
    // The step that held the lock meanwhile may have handed the frame over: its conversion is
    // awaited without the lock too.
    if (m_worker.HoldsFrame(frame)) {
      (void)ICriticalSection::Unlock();
      buffer = FindDecodedAhead(frame);
      if (buffer == nullptr) (void)ICriticalSection::Lock(INFINITE);
    }
  }
  if (buffer != nullptr) {
    *pixels = buffer->m_data;
    return S_OK;
  }
  HRESULT r;
  try {
    // Every frame in the lanes is committed first, so that the lookup below drops those before
    // `frame` and a miss leaves no stale frame behind to take a ring buffer later.
    m_worker.FinishConversion();
    buffer = m_ring.FindFrame(frame);
    if (buffer != nullptr) {
      r = S_OK;
    } else {
      const int workerFrame = CurrentFrameIndex();
      buffer = m_ring.AcquireFreeBuffer(kFetchFreeBufferWaitMs);
      if (buffer != nullptr && !FitsFrame(buffer)) {
        (void)m_ring.ReleaseBuffer(buffer);  // the ring was made for another source
        buffer = nullptr;
      }
      if (buffer != nullptr) {
        buffer->m_frame = frame;
        r = DecodeInto(buffer);
        (void)m_ring.Hold(buffer);
      } else {
        r = DecodeFrame(frame);
      }
      if (again && m_worker.IsRunning()) StoreFrameIndex(workerFrame);
    }
  } catch (...) {
    buffer = nullptr;
    r = E_FAIL;
  }
  const bool outputBuffer = m_source.has_value() && m_source->outputBuffer != nullptr;
  if (r < 0 || buffer != nullptr || !outputBuffer) {
    (void)ICriticalSection::Unlock();
    if (r < 0) return r;
    *pixels = buffer != nullptr ? buffer->m_data : nullptr;
    return r;
  }
  // The output buffer: the lock stays held until ReleaseFrame.
  m_handOutLocked = true;
  *pixels = m_source->outputBuffer->data;
  return r;
}

HRESULT FfInProc::ReleaseFrame() {
  const HRESULT r = m_ring.Hold(nullptr);
  ReleaseOutputHandOut();
  return r;
}

// The audio is read through a demuxer and a decoder of its own (AudioTrack::ReadWhole); what it
// needs of the open source is copied under the service lock, so ReadAudio neither stops nor
// waits for decode-ahead. Without an open source the last one's name is opened for the reading.
HRESULT FfInProc::ReadAudio(VARIANT* result) {
  if (result == nullptr) return E_POINTER;
  bool openedHere = false;
  if (!m_source.has_value()) {
    const std::string name = SourceName();  // the open replaces the name it is given
    const HRESULT opened = OpenSource(name.c_str());
    if (FAILED(opened)) return opened;
    openedHere = true;
  }
  AudioTrack::Reading reading;
  {
    ServiceLock lock(*this);
    reading = m_source->audio.Describe(m_source->file, m_source->format.get());
  }
  PageBlock block;
  HRESULT status = AudioTrack::ReadWhole(reading, &block);
  if (SUCCEEDED(status)) {
    VariantClear(result);
    result->vt = VT_BYREF | VT_I2;
    result->piVal = static_cast<int16_t*>(block.release());
    status = S_OK;
  }
  if (openedHere) CloseSource();
  return status;
}

int FfInProc::Width() { return HasVideo() ? m_source->width : 0; }

int FfInProc::Height() { return HasVideo() ? m_source->height : 0; }

int FfInProc::BitsPerPixel() { return HasVideo() ? m_source->converter.BitsPerPixel() : 24; }

int FfInProc::FrameSize() { return OutputFrameSize(); }

// The video getters answer kStatusNoStream without video, E_POINTER without an output; *out
// unchanged then.
template <typename Value>
HRESULT FfInProc::VideoAnswer(int* out, Value value) const {
  if (!HasVideo()) return kStatusNoStream;
  if (out == nullptr) return E_POINTER;
  *out = value(*m_source);
  return S_OK;
}

HRESULT FfInProc::GetWidth(int* out) {
  return VideoAnswer(out, [](const MediaSource& source) { return source.width; });
}

HRESULT FfInProc::GetHeight(int* out) {
  return VideoAnswer(out, [](const MediaSource& source) { return source.height; });
}

HRESULT FfInProc::GetBitsPerPixel(int* out) {
  return VideoAnswer(out, [](const MediaSource& source) { return source.converter.BitsPerPixel(); });
}

HRESULT FfInProc::GetFrameCount(int* out) {
  return VideoAnswer(out, [](const MediaSource& source) { return source.numbering.Count(); });
}

HRESULT FfInProc::GetFrameRate(float* out) {
  if (!HasVideo()) return kStatusNoStream;
  if (out == nullptr) return E_POINTER;
  return m_source->numbering.Rate(out);
}

HRESULT FfInProc::SetFrameNumbering(int numbering) {
  if (numbering != static_cast<int>(AvFrameNumbering::ByTime) && numbering != static_cast<int>(AvFrameNumbering::ByPicture)) {
    return E_INVALIDARG;
  }
  m_settings.numbering = static_cast<AvFrameNumbering>(numbering);
  return S_OK;
}

HRESULT FfInProc::SetPixelFormat(int layout) {
  if (layout < static_cast<int>(AvPixelFormat::Bgr) || layout > static_cast<int>(AvPixelFormat::Rgb48)) {
    return E_INVALIDARG;
  }
  m_settings.layout = static_cast<AvPixelFormat>(layout);
  return S_OK;
}

HRESULT FfInProc::SetOutputSize(int packed) {
  const int width = OutputSizeWidth(packed);
  const int height = OutputSizeHeight(packed);
  if ((width == 0) != (height == 0)) return E_INVALIDARG;
  m_settings.outputWidth = width;
  m_settings.outputHeight = height;
  return S_OK;
}

HRESULT FfInProc::SetConversion(int conversion) {
  if (conversion != static_cast<int>(AvConversion::Exact) && conversion != static_cast<int>(AvConversion::Fast)) {
    return E_INVALIDARG;
  }
  m_settings.fastConversion = conversion == static_cast<int>(AvConversion::Fast);
  return S_OK;
}

HRESULT FfInProc::SetOrientation(int orientation) {
  if (orientation != static_cast<int>(AvOrientation::Coded) && orientation != static_cast<int>(AvOrientation::Display)) {
    return E_INVALIDARG;
  }
  m_settings.display = orientation == static_cast<int>(AvOrientation::Display);
  return S_OK;
}

HRESULT FfInProc::GetCodecTag(int* out) {
  return VideoAnswer(out, [](const MediaSource& source) { return static_cast<int>(source.video->Stream().codecpar->codec_tag); });
}

HRESULT FfInProc::GetChannels(int* out) {
  if (!m_source.has_value()) return kStatusNoStream;
  return m_source->audio.GetChannels(out);
}

HRESULT FfInProc::GetSampleRate(int* out) {
  if (!m_source.has_value()) return kStatusNoStream;
  return m_source->audio.GetSampleRate(out);
}

HRESULT FfInProc::GetAudioDuration(int* out) {
  if (!m_source.has_value()) return kStatusNoStream;
  return m_source->audio.GetDuration(out);
}

HRESULT FfInProc::GetFrameTime(int frame, int64_t* out) { return GetFrameTimes(frame, 1, out); }

// The numbering is fixed from Open to Close: the times need no lock.
HRESULT FfInProc::GetFrameTimes(int first, int count, int64_t* out) {
  if (!HasVideo()) return kStatusNoStream;
  if (out == nullptr) return E_POINTER;
  const FrameNumbering& numbering = m_source->numbering;
  if (first < 0 || count < 0 || first > numbering.Count() - count) return E_INVALIDARG;
  for (int i = 0; i < count; ++i) out[i] = numbering.FrameMicroseconds(first + i);
  return S_OK;
}

HRESULT FfInProc::GetStreamFacts(AvStreamFacts* out) {
  if (!m_source.has_value()) return kStatusNoStream;
  if (out == nullptr) return E_POINTER;
  *out = DescribeStreams(*m_source);
  return S_OK;
}

HRESULT FfInProc::SeekAudio(uint32_t firstFrame) {
  if (!m_source.has_value() || !m_source->audio.IsOpen()) return kStatusNoStream;
  m_source->audioPosition = firstFrame;
  return S_OK;
}

HRESULT FfInProc::ReadAudioWindow(int frames, int roomBytes, std::vector<uint8_t>* window) {
  if (!m_source.has_value() || !m_source->audio.IsOpen()) return kStatusNoStream;
  if (window == nullptr) return E_POINTER;
  MediaSource& source = *m_source;
  if (!source.audioWindows) {
    AudioTrack::Reading reading;
    {
      ServiceLock lock(*this);
      reading = source.audio.Describe(source.file, source.format.get());
    }
    source.audioWindows = std::make_unique<AudioWindowReader>(reading);
    source.audioWindowFormat = reading.block;
  }
  const AudioBlockFormat& facts = source.audioWindowFormat;
  // A stream whose decoder states no channels or rate has no samples to give.
  if (facts.channels <= 0 || facts.sampleRate <= 0) return E_FAIL;
  const int64_t count = std::min<int64_t>(frames, AudioWindowMaxFrames(roomBytes, facts.channels));
  if (frames < 1 || count < 1) return E_INVALIDARG;
  window->assign(kAudioHeaderBytes + static_cast<size_t>(count) * facts.channels * 2, 0);
  int64_t delivered = 0;
  auto* samples = reinterpret_cast<int16_t*>(window->data() + kAudioHeaderBytes);
  const HRESULT status = source.audioWindows->Read(source.audioPosition, count, samples, &delivered);
  if (FAILED(status)) return status;
  window->resize(kAudioHeaderBytes + static_cast<size_t>(delivered) * facts.channels * 2);
  uint8_t* header = window->data();
  WriteAudioHeader(header, delivered, facts.channels, facts.sampleRate);
  // The position's low 32 bits: a host reads past 2^32 frames only on from a SeekAudio below.
  SetAudioHeaderValue(header, kAudioFieldWindowStart, static_cast<uint32_t>(source.audioPosition));
  SetAudioHeaderValue(header, kAudioFieldStatedFrames,
                      static_cast<uint32_t>(std::clamp<int64_t>(facts.expectedFrames, 0, UINT32_MAX)));
  source.audioPosition += delivered;
  return status;
}

// Takes the service lock: the decode-ahead thread moves the last dts.
HRESULT FfInProc::GetTimestamp(int* out) {
  if (!HasVideo()) return kStatusNoStream;
  if (out == nullptr) return E_POINTER;
  ServiceLock lock(*this);
  *out = static_cast<int>(m_source->video->LastDts());
  return S_OK;
}

int FfInProc::WorkerFrames::NextFrame() { return m_engine.CurrentFrameIndex() + 1; }

HRESULT FfInProc::WorkerFrames::Decode(int n, const CPixelBuffer& buffer, const AVFrame** picture,
                                       FrameConverter** converter) {
  HRESULT r = m_engine.FitsFrame(&buffer) ? m_engine.PositionFrame(n, nullptr) : E_INVALIDARG;
  if (r < 0) return r;
  const VideoWalker& video = *m_engine.m_source->video;
  if (!video.HasPicture()) return E_FAIL;
  *picture = &video.Picture();
  *converter = &m_engine.m_source->converter;
  return r;
}

void FfInProc::WorkerFrames::SetDelivered(int n) { m_engine.StoreFrameIndex(n); }

void FfInProc::WorkerFrames::SetPlayback(bool playback) {
  if (m_engine.HasVideo()) m_engine.m_source->video->SetPlayback(playback);
}
