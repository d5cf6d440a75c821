// FfInProc: the media decoding engine on FFmpeg: one source, its video and audio stream,
// exact frame decoding with conversion to the output layout, and the decode-ahead worker.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>

#include "buffers/AvRingBuffer.h"
#include "decoder/ConvertStage.h"
#include "decoder/FfmpegPtr.h"
#include "decoder/FrameConverter.h"
#include "decoder/IAvService.h"
#include "decoder/IAvStream.h"
#include "decoder/NonReferencePackets.h"
#include "decoder/PictureIndex.h"
#include "ipc/ICriticalSection.h"
#include "platform/CEvent.h"
#include "platform/CWinThread.h"
#include "protocol/AvProtocol.h"

// Output picture layout (FrameConverter): BGRA when the source format carries alpha, else BGR24;
// rows padded to a multiple of 4 bytes.
//
// Threads: the command thread runs every operation; the decode-ahead thread runs
// DecodeAheadThread, and its conversion stage (a thread of its own) converts the pictures the
// step hands over straight into their ring buffers and commits them, while the step goes on
// decoding. Everything that decodes, converts on the calling thread, hands over to the stage or
// moves the frame index runs under the service lock (the ICriticalSection base), and finishes the
// stage's job first where it uses the converter or looks for a frame the stage may hold. Open,
// Close and DestroyStopEvent stop a running thread first; AllocateBuffers refuses with
// AV_E_DECODE_AHEAD_RUNNING while it runs; Seek takes the service lock. The thread calls virtual
// operations of the object, so the most derived class stops it (StopDecodeAhead or Uninitialize)
// in its own destructor.
class FfInProc : public IAvService, public IAvStream, public ICriticalSection {
 public:
  FfInProc();
  ~FfInProc() override;
  FfInProc(const FfInProc&) = delete;
  FfInProc& operator=(const FfInProc&) = delete;

  // The video decoder's threads for playback of a stream, when none were set: FFmpeg's automatic
  // count cut to the picture budget (FfInProcOpen.cpp), with the processors allowed now.
  static int PlaybackDecoderThreads(const AVCodecParameters* parameters);

  // IAvService
  HRESULT Initialize() override;
  HRESULT Uninitialize() override;
  // Opens `path` as a local file only (no other protocol); an open source is closed first.
  HRESULT Open(const char* path) override;
  // Stops decode-ahead, frees the source; the frame index goes back to -1. S_OK.
  HRESULT Close() override;
  // AV_E_DECODE_AHEAD_RUNNING while the thread runs; else the ring's CreateBuffers result.
  HRESULT AllocateBuffers(int count) override;
  HRESULT StartDecodeAhead() override;
  HRESULT StopDecodeAhead() override;
  // Hand-out contract: a ring buffer handed out stays held until the next Fetch or ReleaseFrame.
  // When the frame is handed out in the decoder's output buffer, Fetch returns with the service
  // lock still held, so that the decode-ahead thread cannot convert into that buffer before the
  // caller has copied it; the next Fetch, ReleaseFrame or StopDecodeAhead drops the lock. Every
  // successful Fetch must therefore be followed by ReleaseFrame on the same thread.
  HRESULT Fetch(int frame, void** pixels) override;
  // Stops a running thread first, then deletes the stop event; S_OK.
  HRESULT DestroyStopEvent() override;
  HRESULT Wait(DWORD timeoutMs) override;
  HRESULT Seek(int frame) override;
  // Releases the held ring buffer and drops the lock kept for an output-buffer hand-out.
  HRESULT ReleaseFrame() override;
  HRESULT ReadAudio(VARIANT* result) override;  // defined in FfInProcAudio.cpp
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

  // IAvStream
  HRESULT GetTimestamp(int* out) override;
  HRESULT SeekTimestamp(int timestamp) override;
  int Width() override;
  int Height() override;
  int BitsPerPixel() override;
  int FrameSize() override;

  virtual bool IsDecodeAheadRunning();
  virtual bool IsStopRequested();
  virtual bool HasBuffers();

 protected:
  // Makes frame n current in the output buffer: S_FALSE when it already is, else the first
  // failure of positioning (E_FAIL when the frame cannot be reached) or conversion. Lock held.
  HRESULT DecodeFrame(int n);
  // Makes the buffer's tagged frame current and converts it straight into the buffer (copies it
  // from the output buffer, S_FALSE, when that holds it); E_INVALIDARG for null or a buffer of
  // another size than FrameSize(), else as DecodeFrame. Lock held.
  HRESULT DecodeInto(CPixelBuffer* buffer);
  // Converts the decoded picture into the output buffer: S_OK, E_POINTER when no scaler can be
  // made for it, E_FAIL when the scaler fails or the picture changed size.
  HRESULT ConvertFrame();
  // Threads of the picture conversion from the next frame on: 1 to 16, 0 automatic. Takes the
  // service lock.
  void SetScalerThreads(int threads);
  // Threads of the video decoder from the next Open on, for playback and walks alike: 1 to 16,
  // 0 for the choice of FfInProcOpen.cpp. Command thread only.
  void SetVideoDecoderThreads(int threads) { m_videoThreads = std::clamp(threads, 0, 16); }
  // Waits until the conversion stage has no job in hand (nothing without a stage). Lock held.
  void FinishConversion();
  // The buffer has memory of exactly one frame of the open source.
  bool FitsFrame(const CPixelBuffer* buffer);

  AvRingBuffer& Ring() { return m_ring; }
  // Line size of the output picture's first plane; 0 without one.
  int OutputLineSize() const { return m_outputBuffer != nullptr ? m_converter.Stride() : 0; }
  // How often the demuxer was repositioned since construction.
  int RepositionCount() const { return m_repositions.load(); }

 private:
  static uint32_t DecodeAheadThread(void* service);
  HRESULT DecodeAheadStep();
  // Hands the decoded picture of frame n over to the stage, which converts it into `buffer` and
  // commits it (releases it on failure). Lock held, the stage idle.
  HRESULT HandOver(int n, CPixelBuffer* buffer);
  // Converts the decoded picture into `destination` (rows at the converter's stride) once the
  // stage's job is done; E_FAIL without a picture, else as ConvertFrame. Lock held.
  HRESULT ConvertPictureInto(uint8_t* destination);

  HRESULT SetUpVideoOutput();
  void FindFirstPicture();
  // Pictures of the open video stream from frame 0 to its last picture; see GetFrameCount.
  int CountFrames();
  // Numbers the frames of the opened video stream as asked: by picture when its index can be
  // built (S_OK), else by time (S_OK, or kStatusNumberedByTime when by picture was asked).
  HRESULT NumberFrames();
  // Positions on the picture at `target`: the decoded picture is then that frame.
  HRESULT SeekTo(int64_t target);
  // Positions on picture n of the index (numbering by picture).
  HRESULT SeekToPicture(int n);
  // Reads on towards the target unless `reposition`, or that finds no picture at or before it;
  // else RepositionTo from `keyBefore`. S_OK or E_FAIL.
  HRESULT PositionOn(int64_t target, int64_t tolerance, int64_t keyBefore, bool reposition);
  // How a forward decode towards a target ended.
  enum class Landing {
    kReached,   // the decoded picture is the target's frame
    kPast,      // no placed picture at or before the target precedes one past it, or one is damaged
    kEnd,       // the stream ended after pictures that all lie before the target
    kEndEmpty,  // the stream ended before any picture
    kError,     // the decoder failed
  };
  // What a decode after a reposition must find before the target.
  enum class Check { kNone, kNotPast, kNotPastNorDamaged };
  Landing DecodeToward(int64_t target, int64_t tolerance, Check check);
  HRESULT RepositionTo(int64_t target, int64_t tolerance, int64_t from);
  // Replaces the video decoder by one with the automatic thread count (wide) or the picture
  // budget's; see FfInProcOpen.cpp.
  HRESULT UseWideDecoder(bool wide);
  // av_seek_frame on the video stream (or by bytes) and a fresh decoder; false when it failed.
  bool Reposition(int64_t timestamp, int flags);
  // Receives the next picture in presentation order into `into` with its timestamp: S_OK,
  // S_FALSE at the end, E_FAIL.
  HRESULT ReceivePicture(AVFrame* into, int64_t* pts);
  // Makes sure the picture after the current one is in m_ahead: as ReceivePicture.
  HRESULT PeekPicture();
  // Makes the next picture in presentation order current: as ReceivePicture.
  HRESULT NextPicture();
  // Timestamp from which the last picture of the stream is no longer on screen.
  int64_t EndOfPictures();
  // Whether the walk needs the picture of a packet at `pts` only as a reference; notes the packet
  // in the walk's window. False outside a walk.
  bool WalkPassesOver(int64_t pts);
  // Sets the decoder's skip_frame for the packet about to be sent.
  void ChooseSkipFor(bool passedOver);
  int64_t FrameTargetOf(int frame) const;
  // Forgets the decoding position after the demuxer moved: flushes the decoder state.
  void ForgetPosition();
  void ReleaseOutputHandOut();

  // Members in the order of the decoder object. All FFmpeg state below is guarded by the service
  // lock while the decode-ahead thread runs; the command thread alone changes it otherwise.
  AVFormatContextPtr m_format;
  AVStream* m_videoStream = nullptr;
  AVStream* m_audioStream = nullptr;
  AVPacketPtr m_packet;  // guarded by the service lock
  AVFramePtr m_decoded;  // guarded by the service lock
  AVFramePtr m_ahead;  // the picture after m_decoded, once peeked; guarded by the service lock
  AVBufferRefPtr m_outputBuffer;  // FrameSize() bytes; guarded by the service lock
  // Its geometry is set at Open and read without the lock. It converts under the service lock, or
  // in the stage's job, which whoever holds the lock finishes (FinishConversion) before using it.
  FrameConverter m_converter;
  AvRingBuffer m_ring;  // guards its queues with its own lock
  std::unique_ptr<CWinThread> m_thread;  // command thread only
  std::unique_ptr<CEvent> m_stopEvent;  // command thread only; the worker only waits on it
  // Made by StartDecodeAhead and ended by StopDecodeAhead after the worker, both on the command
  // thread; used under the service lock meanwhile.
  std::unique_ptr<ConvertStage> m_stage;
  // The picture the stage converts: written under the service lock only while the stage is idle,
  // then read and emptied by the stage's job (the stage's hand-over orders the two).
  AVFramePtr m_stagePicture;
  // The frame whose conversion by the stage failed, -1 for none: written by the stage's job,
  // read and cleared under the service lock once the stage is idle.
  int m_stageFailedFrame = -1;

  // The decoder's own codec contexts of the selected streams.
  AVCodecContextPtr m_videoCodec;  // guarded by the service lock
  // m_videoCodec has the automatic thread count; and walks must keep the budget's count since
  // decode-ahead runs. Both written by the command thread (the second only while no worker
  // runs), read under the service lock.
  bool m_wideDecoder = false;
  bool m_budgetDecoderOnly = false;
  AVCodecContextPtr m_audioCodec;
  // Which packets of the video stream hold only non-reference pictures; set at Open.
  NonReferencePackets m_nonReference;

  // Picture geometry fixed at Open, read by the getters without the lock.
  int m_width = 0;
  int m_height = 0;
  AVPixelFormat m_sourceFormat = AV_PIX_FMT_NONE;

  int64_t m_firstPts = AV_NOPTS_VALUE;  // timestamp of frame 0; set by Open
  int m_frameCount = 0;  // frames 0 to m_frameCount - 1 exist; set by Open
  // The video decoder's thread count the next Open applies, 0 for the own choice
  // (SetVideoDecoderThreads); command thread only.
  int m_videoThreads = 0;
  // The numbering the next Open applies (SetFrameNumbering); command thread only.
  AvFrameNumbering m_numbering = AvFrameNumbering::ByTime;
  // The open stream is numbered by picture, by m_index; set by Open, read-only until Close.
  bool m_byPicture = false;
  PictureIndex m_index;

  // Decoding position, guarded by the service lock.
  int64_t m_lastDts = AV_NOPTS_VALUE;  // dts of the last video packet read
  int64_t m_lastPts = AV_NOPTS_VALUE;  // timestamp of the last picture received
  bool m_havePicture = false;  // m_decoded holds the picture at m_lastPts
  int64_t m_aheadPts = AV_NOPTS_VALUE;  // timestamp of the picture in m_ahead
  bool m_haveAhead = false;  // m_ahead holds the next picture
  bool m_packetPending = false;  // m_packet was refused with EAGAIN and is sent again
  bool m_inputEnded = false;  // the end of stream was sent to the decoder
  bool m_mustReposition = false;  // the position is unknown: the next frame repositions
  // The walk towards a target (DecodeToward): its window and the latest packet timestamp read in
  // the window; AV_NOPTS_VALUE outside a walk. Guarded by the service lock.
  int64_t m_walkEarliest = AV_NOPTS_VALUE;
  int64_t m_walkLatest = AV_NOPTS_VALUE;
  int64_t m_walkSeen = AV_NOPTS_VALUE;
  // The frame whose picture is in the output buffer, -1 for none; guarded by the service lock.
  // The frame index can move on without it: the worker converts straight into ring buffers.
  int m_outputFrame = -1;

  // The service lock is kept for an output-buffer hand-out; command thread only.
  bool m_handOutLocked = false;
  // The worker's last step failed (other than for want of a free buffer); atomic, no lock.
  std::atomic<bool> m_workerStalled{false};
  std::atomic<int> m_repositions{0};  // counted under the service lock, read without it
};
