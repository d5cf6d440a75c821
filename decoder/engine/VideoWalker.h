// VideoWalker: the video stream of an open container, its decoder and the decoding position:
// how frame n is reached (reading on, repositioning the demuxer, leaving out the packets of
// pictures a walk passes over) so that the decoded picture is exactly that frame's.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "decoder/support/FfmpegPtr.h"
#include "decoder/engine/FrameNumbering.h"
#include "decoder/scan/NonReferencePackets.h"
#include "platform/Status.h"

// One caller at a time: the engine calls it under the service lock while decode-ahead runs, and
// on the command thread alone otherwise.
class VideoWalker {
 public:
  // The video decoder's threads for playback of a stream, when none were set: FFmpeg's automatic
  // count with the processors allowed now.
  static int PlaybackDecoderThreads(const AVCodecParameters* parameters);

  // Walks `stream` of `format` with its opened decoder `codec`, whose thread count followed
  // `threadSetting` (1 to 16, 0 for the own choice), to the frames of `numbering` (started once
  // the first picture is known). Every reposition is counted in `repositions`. The format, the
  // numbering and the count outlive the walker.
  VideoWalker(AVFormatContext* format, AVStream* stream, AVCodecContextPtr codec, int threadSetting,
              const FrameNumbering* numbering, std::atomic<int>* repositions);
  VideoWalker(const VideoWalker&) = delete;
  VideoWalker& operator=(const VideoWalker&) = delete;

  // Makes the packet and the pictures: S_OK, E_FAIL when they cannot be had.
  [[nodiscard]] HRESULT Prepare();
  // Decodes the first picture, which stays decoded for a request of frame 0: its timestamp, or
  // the stream's start time when there is none (the next frame then repositions).
  int64_t FindFirstPicture();

  // Makes frame n of the numbering the decoded picture: S_OK, or E_FAIL when it cannot be reached.
  [[nodiscard]] HRESULT SeekFrame(int frame);
  // Makes the picture on screen at `target` (video time base) the decoded picture: as SeekFrame.
  [[nodiscard]] HRESULT SeekTimestamp(int64_t target);

  // Playback uses the playback thread count, and walks during it as well; other
  // walks take the automatic thread count. The decoder is replaced to match at once.
  void SetPlayback(bool playback);

  // Prepare has made the packet and the pictures.
  bool IsPrepared() const { return m_decoded != nullptr; }
  bool HasPicture() const { return m_havePicture; }
  const AVFrame& Picture() const { return *m_decoded; }
  int64_t LastDts() const { return m_lastDts; }
  const AVStream& Stream() const { return *m_stream; }
  const AVCodecContext& Codec() const { return *m_codec; }

 private:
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

  // Positions on the picture at `target` by time.
  HRESULT SeekTo(int64_t target);
  // Positions on picture n of the index (numbering by picture).
  HRESULT SeekToPicture(int n);
  // Reads on towards the target unless `reposition`, or that finds no picture at or before it;
  // else RepositionTo from `keyBefore`. S_OK or E_FAIL.
  HRESULT PositionOn(int64_t target, int64_t tolerance, int64_t keyBefore, bool reposition);
  Landing DecodeToward(int64_t target, int64_t tolerance, Check check);
  HRESULT RepositionTo(int64_t target, int64_t tolerance, int64_t from);
  // Where the index cannot place key frames: the byte position to decode from for a target at
  // `from`, found by reading packets back from it without decoding them; -1 when none is found.
  // `interval`: the key frame interval, 0 when unknown.
  int64_t FindKeyPacketBefore(int64_t from, int64_t interval);
  // RepositionTo in a stream whose timestamps jump.
  HRESULT RepositionOverJumps(int64_t target, int64_t tolerance, int64_t from);
  // Repositions on the first byte and reads on to the target (seeking by time to the stream's
  // start first, for Matroska).
  HRESULT ReadOnFromFirstByte(int64_t target, int64_t tolerance);
  // Moves the packet just read onto the stream's continuous time.
  void MoveOverJumps();
  // Replaces the decoder by one with the automatic thread count (wide) or the playback count.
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
  // Whether the walk needs the picture of a packet at `pts` only as a reference; notes the packet
  // in the walk's window. False outside a walk.
  bool WalkPassesOver(int64_t pts);
  // Sets the decoder's skip_frame for the packet about to be sent.
  void ChooseSkipFor(bool passedOver);
  // Forgets the decoding position after the demuxer moved: flushes the decoder state.
  void ForgetPosition();
  // Whether the demuxer's index lists the stream's key frames.
  bool IndexTrusted() const;
  void NoteKeyFrame(const AVFrame& picture, int64_t pts);
  void NoteKeyInterval(int64_t distance);
  // The stream's key frame interval once two neighbouring key frames have been seen; 0 before.
  int64_t KeyInterval() const { return m_keyInterval; }
  int64_t OneFrameTicks() const;

  AVFormatContext* m_format;
  AVStream* m_stream;
  AVCodecContextPtr m_codec;
  const int m_threadSetting;
  const FrameNumbering* const m_numbering;
  std::atomic<int>* const m_repositions;
  // Which packets of the stream hold only non-reference pictures.
  NonReferencePackets m_nonReference;
  AVPacketPtr m_packet;
  AVFramePtr m_decoded;
  AVFramePtr m_ahead;  // the picture after m_decoded, once peeked

  // m_codec has the automatic thread count; and walks must keep the playback count since
  // playback runs.
  bool m_wideDecoder = false;
  bool m_playback = false;

  // Decoding position.
  int64_t m_lastDts = AV_NOPTS_VALUE;  // dts of the last video packet read
  int64_t m_jumpOffset = 0;  // by which the last video packet's timestamps were moved
  int64_t m_lastPts = AV_NOPTS_VALUE;  // timestamp of the last picture received
  bool m_havePicture = false;  // m_decoded holds the picture at m_lastPts
  int64_t m_aheadPts = AV_NOPTS_VALUE;  // timestamp of the picture in m_ahead
  bool m_haveAhead = false;  // m_ahead holds the next picture
  bool m_packetPending = false;  // m_packet was refused with EAGAIN and is sent again
  bool m_inputEnded = false;  // the end of stream was sent to the decoder
  bool m_mustReposition = false;  // the position is unknown: the next frame repositions
  uint64_t m_refusals = 0;  // packets the decoder failed on, since the walker was made
  // Key frames decoded so far, by timestamp, with their packets' positions; ascending.
  struct KnownKey {
    int64_t pts;
    int64_t pos;
  };
  std::vector<KnownKey> m_knownKeys;
  int64_t m_keyInterval = 0;  // the smallest distance of two neighbouring key frames seen; 0: none
  // The key frame decoded last since the position was forgotten, and m_refusals then.
  int64_t m_keyBefore = AV_NOPTS_VALUE;
  uint64_t m_refusalsAtKey = 0;
  // The walk towards a target (DecodeToward): its window and the latest packet timestamp read in
  // the window; AV_NOPTS_VALUE outside a walk.
  int64_t m_walkEarliest = AV_NOPTS_VALUE;
  int64_t m_walkLatest = AV_NOPTS_VALUE;
  int64_t m_walkSeen = AV_NOPTS_VALUE;
};
