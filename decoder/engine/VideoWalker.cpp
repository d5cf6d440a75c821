// VideoWalker: frame n is the picture whose own timestamp is the frame's target; the demuxer is
// repositioned only when it must be.
#include "decoder/engine/VideoWalker.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "decoder/engine/FrameTiming.h"
#include "decoder/support/StreamDecoder.h"
#include "platform/SystemMemory.h"

extern "C" {
#include <libavutil/cpu.h>
#include <libavutil/imgutils.h>
#include <libavutil/mathematics.h>
}

namespace {

// Repositioning steps back this many seconds first and doubles the step on each retry.
constexpr int64_t kFirstBackoffSeconds = 1;
// Where the demuxer's index cannot place a target (MPEG-TS and MPEG-PS keep none but the few
// entries their timestamp searches add; Matroska's is empty until its first seek loads the Cues),
// a target more than this far ahead repositions by time instead of decoding everything in
// between: reading on up to two seconds costs about what a walk from a key frame does.
constexpr int64_t kReadOnSeconds = 2;
// Bound of the step when the stream's start is unknown (ticks).
constexpr int64_t kBackoffLimit = int64_t{1} << 40;
// Length of the first window of packets read back from a target for a key packet while the key
// frame interval is unknown: longer than most streams' intervals, read without decoding.
constexpr int64_t kScanFirstSeconds = 8;
// How far back of a target packets are read for a key packet, beyond the first window: a stream
// whose parser marks no key packets then costs this read before the back-off by decoding.
constexpr int64_t kScanBackSeconds = 128;
// Key frames before a target a reposition over timestamp jumps tries before the first byte.
constexpr int kKeyTries = 4;
// Key frames the walker remembers (16 bytes each).
constexpr size_t kMaxKnownKeys = size_t{1} << 16;

// FFmpeg's automatic count of decoder threads: one per core plus one, at most 16.
int AutomaticDecoderThreads() { return std::min(av_cpu_count() + 1, 16); }

}  // namespace

// FFmpeg's automatic count (one per core plus one, at most 16): the decoder is what playback
// waits for, and its pictures cost the service no more than decoding in the host's own process.
int VideoWalker::PlaybackDecoderThreads(const AVCodecParameters* /*parameters*/) { return AutomaticDecoderThreads(); }

VideoWalker::VideoWalker(AVFormatContext* format, AVStream* stream, AVCodecContextPtr codec, int threadSetting,
                         const FrameNumbering* numbering, std::atomic<int>* repositions)
    : m_format(format),
      m_stream(stream),
      m_codec(std::move(codec)),
      m_threadSetting(threadSetting),
      m_numbering(numbering),
      m_repositions(repositions) {}

HRESULT VideoWalker::Prepare() {
  m_nonReference.Configure(m_stream->codecpar);
  m_packet.reset(av_packet_alloc());
  m_decoded.reset(av_frame_alloc());
  m_ahead.reset(av_frame_alloc());
  return m_packet != nullptr && m_decoded != nullptr && m_ahead != nullptr ? S_OK : E_FAIL;
}

// Frame 0 is the first picture. Its timestamp is the stream's start in most containers, but not
// always (MPEG-4 part 2 with B-frames in AVI starts one frame later), so the first picture is
// decoded once here.
int64_t VideoWalker::FindFirstPicture() {
  if (NextPicture() == S_OK && m_lastPts != AV_NOPTS_VALUE) return m_lastPts;
  m_mustReposition = true;
  return m_stream->start_time;
}

int64_t VideoWalker::OneFrameTicks() const {
  return m_numbering->OneFrameTicks();
}

void VideoWalker::ForgetPosition() {
  (void)ForgetDecodedPictures(m_stream, &m_codec);
  if (m_packet != nullptr) av_packet_unref(m_packet.get());
  m_lastDts = AV_NOPTS_VALUE;
  m_lastPts = AV_NOPTS_VALUE;
  m_havePicture = false;
  if (m_ahead != nullptr) av_frame_unref(m_ahead.get());
  m_aheadPts = AV_NOPTS_VALUE;
  m_haveAhead = false;
  m_packetPending = false;
  m_inputEnded = false;
  m_keyBefore = AV_NOPTS_VALUE;
}

void VideoWalker::SetPlayback(bool playback) {
  m_playback = playback;
  if (playback) (void)UseWideDecoder(false);  // the worker starts at frame 0 and repositions there
}

// A walk from a key frame and playback both decode with the automatic count; where the two
// counts differ, the context is replaced by a fresh one when the need changes, the old one and
// the pictures of its threads go at once, and the position is forgotten, so the caller
// repositions. S_FALSE when nothing changes (the counts are the same), E_FAIL when the new context
// does not open (the old one stays).
HRESULT VideoWalker::UseWideDecoder(bool wide) {
  if (wide == m_wideDecoder) return S_FALSE;
  int threads = wide ? AutomaticDecoderThreads() : PlaybackDecoderThreads(m_stream->codecpar);
  if (m_threadSetting > 0) threads = m_threadSetting;  // one count set for both
  if (threads == m_codec->thread_count) {
    m_wideDecoder = wide;
    return S_FALSE;
  }
  AVCodecContextPtr codec;
  if (OpenStreamDecoder(m_stream, threads, &codec) < 0) return E_FAIL;
  ForgetPosition();
  m_codec = std::move(codec);
  platform::ReturnFreeMemory();  // the old context's pictures and thread contexts
  m_wideDecoder = wide;
  m_mustReposition = true;
  return S_OK;
}

// Send/receive: a packet refused with EAGAIN stays in m_packet and is sent again after the next
// receive; at the end of the file the decoder is drained with a null packet. A packet the decoder
// cannot decode (an inter frame without its key frame after a reposition, damaged data) is left
// behind and counted in m_refusals, as the ffmpeg tool goes on after a decoding error; the walk
// decides what that means. A picture without a timestamp is placed one frame after the picture
// before it.
HRESULT VideoWalker::ReceivePicture(AVFrame* into, int64_t* pts) {
  // Receives that failed in a row: a decoder that fails more often than FailedReceivesAllowed
  // without a packet sent is stuck and ends the walk.
  int failedReceives = 0;
  for (;;) {
    int r = avcodec_receive_frame(m_codec.get(), into);
    if (r != 0 && r != AVERROR_EOF && r != AVERROR(EAGAIN)) {
      if (++failedReceives > FailedReceivesAllowed(m_codec.get())) return E_FAIL;
      ++m_refusals;
      continue;
    }
    failedReceives = 0;
    if (r == 0) {
      *pts = into->best_effort_timestamp;
      if (m_numbering->InStreamOrder()) {
        // Counted in stream order: one frame apart from the first byte on, whatever the decoder
        // makes of the packets' timestamps (none, or ones that start again).
        *pts = m_lastPts == AV_NOPTS_VALUE ? m_numbering->TargetOf(0)
                                           : frametiming::SaturatingAdd(m_lastPts, m_numbering->OneFrameTicks());
      } else if (*pts == AV_NOPTS_VALUE && m_lastPts != AV_NOPTS_VALUE) {
        const int64_t step = OneFrameTicks();
        *pts = frametiming::SaturatingAdd(m_lastPts, step > 0 ? step : 1);
      }
      NoteKeyFrame(*into, *pts);
      return S_OK;
    }
    if (r == AVERROR_EOF) return S_FALSE;
    if (r != AVERROR(EAGAIN) || m_inputEnded) return E_FAIL;
    if (!m_packetPending) {
      // A packet of a picture that the walk passes over and no picture refers to is left out
      // where its bytes tell so; others go to the decoder, which may skip it (ChooseSkipFor).
      bool passedOver = false;
      for (;;) {
        av_packet_unref(m_packet.get());
        r = av_read_frame(m_format, m_packet.get());
        if (r < 0) break;
        if (m_packet->stream_index != m_stream->index) continue;
        MoveOverJumps();
        m_lastDts = m_packet->dts;
        passedOver = WalkPassesOver(m_packet->pts);
        if (!passedOver || !m_nonReference.Holds(*m_packet)) break;
      }
      if (r < 0) {
        // End of file or a read error: drain what the decoder still holds.
        m_inputEnded = true;
        r = avcodec_send_packet(m_codec.get(), nullptr);
        if (r < 0 && r != AVERROR_EOF) return E_FAIL;
        continue;
      }
      ChooseSkipFor(passedOver);
    }
    r = avcodec_send_packet(m_codec.get(), m_packet.get());
    if (r == AVERROR(EAGAIN)) {
      if (m_packetPending) return E_FAIL;  // refused twice in a row: the decoder is stuck
      m_packetPending = true;
      continue;
    }
    m_packetPending = false;
    if (r < 0) ++m_refusals;  // the packet is gone; the decoder goes on with the next one
  }
}

HRESULT VideoWalker::PeekPicture() {
  if (m_haveAhead) return S_OK;
  const HRESULT r = ReceivePicture(m_ahead.get(), &m_aheadPts);
  m_haveAhead = r == S_OK;
  return r;
}

// The current picture stays when there is no next one (the end, or a decoder failure).
HRESULT VideoWalker::NextPicture() {
  const HRESULT r = PeekPicture();
  if (r != S_OK) return r;
  std::swap(m_decoded, m_ahead);
  m_lastPts = m_aheadPts;
  m_havePicture = true;
  m_haveAhead = false;
  return S_OK;
}

// On a walk towards a target, a picture that lies before the target's window while a later
// picture at or before the target has already been read is not the frame (under the
// first-at-or-after rule or the last-at-or-before rule); only a reference of later pictures can
// still need it.
bool VideoWalker::WalkPassesOver(int64_t pts) {
  // Pictures counted in stream order are placed by their count, not by their packets' timestamps.
  if (m_walkLatest == AV_NOPTS_VALUE || pts == AV_NOPTS_VALUE || m_numbering->InStreamOrder()) return false;
  const bool passed = pts < m_walkEarliest && m_walkSeen != AV_NOPTS_VALUE && pts < m_walkSeen;
  if (pts <= m_walkLatest && (m_walkSeen == AV_NOPTS_VALUE || pts > m_walkSeen)) m_walkSeen = pts;
  return passed;
}

// The decoder skips the non-reference pictures the walk passes over. Frame-threaded decoders take
// the setting with each packet sent; others may decode a packet after the setting changed, so
// they decode everything.
void VideoWalker::ChooseSkipFor(bool passedOver) {
  const bool skip = passedOver && (m_codec->active_thread_type & FF_THREAD_FRAME) != 0;
  m_codec->skip_frame = skip ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
}

// The frame at a target is the picture on screen then: the last picture whose timestamp is at or
// before the target, within half a frame duration since containers store rounded timestamps (1 ms
// in Matroska). So the walk looks one picture ahead: the current picture is the frame once the next
// one lies past the target or the stream has ended (and the target lies before its end). After a
// reposition the first picture must not lie past the target, and must not be damaged by references
// from before the reposition point: otherwise pictures were skipped or broken, and the caller goes
// back further.
VideoWalker::Landing VideoWalker::DecodeToward(int64_t target, int64_t tolerance, Check check) {
  const int64_t latest = frametiming::SaturatingAdd(target, tolerance);
  // The walk's window, for the packets read on the way (ChooseSkipFor); cleared on every return.
  struct Walk {
    VideoWalker& self;
    ~Walk() { self.m_walkEarliest = self.m_walkLatest = self.m_walkSeen = AV_NOPTS_VALUE; }
  } walk{*this};
  m_walkEarliest = frametiming::SaturatingAdd(target, -tolerance);
  m_walkLatest = latest;
  m_walkSeen = AV_NOPTS_VALUE;
  bool placedOnWalk = m_havePicture && m_lastPts != AV_NOPTS_VALUE;
  bool first = !m_havePicture;  // the walk decodes the first picture after a reposition
  uint64_t refusals = m_refusals;  // as the first picture was decoded
  for (;;) {
    const bool onScreen = m_havePicture && m_lastPts != AV_NOPTS_VALUE && m_lastPts <= latest;
    const HRESULT r = PeekPicture();
    // After a reposition, a packet the decoder refused between the first picture and the target
    // means pictures on the way were lost: back further. Refusals before the first picture (the
    // rest of a packet cut by the landing, inter frames before a key frame) lose nothing.
    if (check == Check::kNotPastNorDamaged && !first && m_refusals != refusals) return Landing::kPast;
    if (r == S_FALSE) {
      if (onScreen && latest < m_numbering->EndOfPictures(m_lastPts)) return Landing::kReached;
      // A walk that met only pictures it cannot place in time (a key frame late in an AVI whose
      // last pictures carry no timestamp) says nothing about the target: back further.
      if (m_havePicture && m_lastPts == AV_NOPTS_VALUE && !placedOnWalk) return Landing::kPast;
      return m_havePicture ? Landing::kEnd : Landing::kEndEmpty;
    }
    if (r != S_OK) return Landing::kError;
    if (m_aheadPts != AV_NOPTS_VALUE && m_aheadPts > latest) {
      if (onScreen) return Landing::kReached;
      return Landing::kPast;
    }
    (void)NextPicture();  // the peeked picture becomes current
    if (m_lastPts == AV_NOPTS_VALUE) continue;  // cannot be placed in time
    placedOnWalk = true;
    // The first picture after a reposition must be a key frame by its own bits: a landing on an
    // inter frame (an index that calls it a key frame) decodes it from references it never had.
    const bool unanchored = first && m_decoded->key_frame == 0;
    if (first) refusals = m_refusals;
    first = false;
    const bool damaged = (m_decoded->flags & AV_FRAME_FLAG_CORRUPT) != 0 || m_decoded->decode_error_flags != 0;
    if ((damaged || unanchored) && check == Check::kNotPastNorDamaged) return Landing::kPast;
  }
}

bool VideoWalker::Reposition(int64_t timestamp, int flags) {
  if (av_seek_frame(m_format, flags & AVSEEK_FLAG_BYTE ? -1 : m_stream->index, timestamp, flags) < 0) {
    return false;
  }
  ForgetPosition();
  // The flush made the decoder free its picture tables, which it makes again as it decodes on.
  // During playback, when memory is tightest, the room of the old ones goes back to the system.
  if (m_playback) platform::ReturnFreeMemory();
  m_mustReposition = false;
  m_repositions->fetch_add(1);
  return true;
}

// Repositions by timestamp, backwards from `from` (at or before the target), and decodes forward
// to the target. A landing past the target (a misplaced key frame, lost leading pictures of an
// open GOP, a container without index) goes back further, a doubling step at a time, then to the
// start of the stream, and last to the first byte where the container has no index and allows
// it. Unreachable: E_FAIL.
HRESULT VideoWalker::RepositionTo(int64_t target, int64_t tolerance, int64_t from) {
  if (!m_playback) (void)UseWideDecoder(true);  // the walk repositions anyway
  if (m_numbering->InStreamOrder()) {
    // Pictures are placed by counting them from the first byte: only there is a place known. A
    // stream with timestamps (recordings joined) is sought to its start by time first: Matroska
    // lands a byte seek on its first cluster only after that, and reads nothing at all after a
    // byte seek once it has read to its end.
    return ReadOnFromFirstByte(target, tolerance);
  }
  if (m_numbering->Jumps().Any()) return RepositionOverJumps(target, tolerance, from);
  const int64_t start = m_stream->start_time;
  const int64_t firstStep = std::max<int64_t>(1, av_rescale_q(kFirstBackoffSeconds, AVRational{1, 1}, m_stream->time_base));
  int64_t step = firstStep;
  int64_t timestamp = from;
  if (!IndexTrusted()) {
    // The demuxer's timestamp search lands anywhere in a GOP. The key frames decoded so far tell
    // where decoding can start: the known one before the target when no other can lie between
    // them (by bytes, where it starts exactly), else one key frame interval before the target.
    const int64_t interval = KeyInterval();
    const auto known = std::upper_bound(m_knownKeys.begin(), m_knownKeys.end(), from,
                                        [](int64_t value, const KnownKey& key) { return value < key.pts; });
    if (interval > 0 && known != m_knownKeys.begin() && from - std::prev(known)->pts < interval &&
        (m_format->iformat->flags & AVFMT_NO_BYTE_SEEK) == 0 && Reposition(std::prev(known)->pos, AVSEEK_FLAG_BYTE)) {
      const Landing landing = DecodeToward(target, tolerance, Check::kNotPastNorDamaged);
      if (landing == Landing::kReached) return S_OK;
      if (landing == Landing::kEnd) return E_FAIL;
    }
    // Else the key packet before the target, found by reading packets without decoding them:
    // one byte seek and one decode from there.
    const bool byteSeeks = (m_format->iformat->flags & AVFMT_NO_BYTE_SEEK) == 0;
    const int64_t keyPos = byteSeeks ? FindKeyPacketBefore(from, interval) : -1;
    if (keyPos >= 0 && Reposition(keyPos, AVSEEK_FLAG_BYTE)) {
      const Landing landing = DecodeToward(target, tolerance, Check::kNotPastNorDamaged);
      if (landing == Landing::kReached) return S_OK;
      if (landing == Landing::kEnd) return E_FAIL;
    }
    if (interval > 0) {
      timestamp = frametiming::SaturatingAdd(from, -interval);
      step = std::max(firstStep, frametiming::SaturatingAdd(interval, interval));
    }
  }
  while ((start == AV_NOPTS_VALUE || timestamp > start) && step < kBackoffLimit &&
         Reposition(timestamp, AVSEEK_FLAG_BACKWARD)) {
    // A decoder that failed on this landing may decode from an earlier one: back further too.
    const Landing landing = DecodeToward(target, tolerance, Check::kNotPastNorDamaged);
    if (landing == Landing::kReached) return S_OK;
    if (landing == Landing::kEnd) return E_FAIL;
    timestamp = frametiming::SaturatingAdd(from, -step);
    step *= 2;
  }
  // From before the start (a seek to the start itself can land after it in MPEG-TS), where a
  // damaged first picture is what the stream holds.
  const int64_t origin = start != AV_NOPTS_VALUE ? start : 0;
  // Some demuxers (AVI) refuse a timestamp before their first entry: then the start itself.
  if (Reposition(frametiming::SaturatingAdd(origin, -firstStep), AVSEEK_FLAG_BACKWARD) ||
      Reposition(origin, AVSEEK_FLAG_BACKWARD)) {
    const Landing landing = DecodeToward(target, tolerance, Check::kNotPast);
    if (landing == Landing::kReached) return S_OK;
    if (landing == Landing::kEnd) return E_FAIL;
  }
  // Last, the first byte, for containers whose timestamps do not serve seeking (MPEG-TS, -PS).
  const int formatFlags = m_format->iformat->flags;
  if ((formatFlags & AVFMT_TS_DISCONT) != 0 && (formatFlags & AVFMT_NO_BYTE_SEEK) == 0 &&
      Reposition(0, AVSEEK_FLAG_BYTE) && DecodeToward(target, tolerance, Check::kNotPast) == Landing::kReached) {
    return S_OK;
  }
  return E_FAIL;
}

// Reading packets costs little beside decoding them. The packets before `from` are read a window
// at a time, each from a timestamp-search landing and reaching twice as far back as the one
// before (the first one and a half key frame intervals, or kScanFirstSeconds while none is known),
// until one holds a key packet at or before `from` (the parsers of MPEG-TS and MPEG-PS mark them,
// for H.264, HEVC and MPEG-2 alike): the position of the last such packet, or of the last packet
// before it whose position is known (MPEG-PS gives none to some). -1 when there is none back to
// the stream's start or kScanBackSeconds before `from`. Only a place to start: the decode from
// there checks its landing as any other does.
int64_t VideoWalker::FindKeyPacketBefore(int64_t from, int64_t interval) {
  const int64_t start = m_stream->start_time;
  // Half an interval more than one: a timestamp search in MPEG-TS can land a little after its
  // target.
  int64_t step = interval > 0 ? frametiming::SaturatingAdd(interval, interval / 2)
                              : av_rescale_q(kScanFirstSeconds, AVRational{1, 1}, m_stream->time_base);
  const int64_t reach = std::max(step, av_rescale_q(kScanBackSeconds, AVRational{1, 1}, m_stream->time_base));
  int64_t end = from;  // the window ends where the one after it began
  while (step > 0 && step <= reach && step < kBackoffLimit) {
    const int64_t begin = frametiming::SaturatingAdd(from, -step);
    if (!Reposition(begin, AVSEEK_FLAG_BACKWARD)) return -1;
    int64_t key = -1;
    int64_t knownPos = -1;
    int64_t keyBefore = AV_NOPTS_VALUE;  // timestamp of the key packet read last
    bool beyond = false;  // reading on past the window for the key packet after it
    while (av_read_frame(m_format, m_packet.get()) >= 0) {
      const AVPacket& packet = *m_packet;
      if (packet.stream_index == m_stream->index) {
        if (packet.pos >= 0) knownPos = packet.pos;
        const int64_t decodeTime = packet.dts != AV_NOPTS_VALUE ? packet.dts : packet.pts;
        if (decodeTime != AV_NOPTS_VALUE && decodeTime > end) {
          // While the interval is unknown, on to the next key packet, up to one window further:
          // with the one found it makes a pair of neighbours.
          if (key < 0 || m_keyInterval > 0 || decodeTime > frametiming::SaturatingAdd(end, step)) break;
          beyond = true;
        }
        if ((packet.flags & AV_PKT_FLAG_KEY) != 0) {
          if (!beyond && (packet.pts == AV_NOPTS_VALUE || packet.pts <= from)) key = knownPos;
          // Key packets read one after the other are neighbours.
          if (keyBefore != AV_NOPTS_VALUE && packet.pts != AV_NOPTS_VALUE) NoteKeyInterval(packet.pts - keyBefore);
          keyBefore = packet.pts;
          if (beyond) break;
        }
      }
      av_packet_unref(m_packet.get());
    }
    av_packet_unref(m_packet.get());
    if (key >= 0) return key;
    if (start != AV_NOPTS_VALUE && begin <= start) return -1;
    end = begin;
    step = frametiming::SaturatingAdd(step, step);
  }
  return -1;
}

// Timestamps that jump repeat or leave holes, so that the demuxer's timestamp search cannot place
// a continuous target: the key frames the pass that found the jumps read can, by their bytes.
// From the last one at or before `from`, then ones before it, last the first byte.
HRESULT VideoWalker::RepositionOverJumps(int64_t target, int64_t tolerance, int64_t from) {
  if ((m_format->iformat->flags & AVFMT_TS_DISCONT) == 0) {
    // Matroska lands a byte seek on its first cluster only after a seek by time to its start
    // (see RepositionTo), and nowhere else: from there the walk reads on.
    return ReadOnFromFirstByte(target, tolerance);
  }
  const std::vector<TimestampJumps::Key>& keys = m_numbering->Jumps().Keys();
  size_t next = keys.size();
  while (next > 0 && keys[next - 1].pts > from) --next;
  for (int tries = 0; next > 0 && tries < kKeyTries; --next, ++tries) {
    if (!Reposition(keys[next - 1].pos, AVSEEK_FLAG_BYTE)) break;
    const Landing landing = DecodeToward(target, tolerance, Check::kNotPastNorDamaged);
    if (landing == Landing::kReached) return S_OK;
    if (landing == Landing::kEnd) return E_FAIL;
  }
  return Reposition(0, AVSEEK_FLAG_BYTE) && DecodeToward(target, tolerance, Check::kNotPast) == Landing::kReached
             ? S_OK
             : E_FAIL;
}

HRESULT VideoWalker::ReadOnFromFirstByte(int64_t target, int64_t tolerance) {
  if (m_stream->start_time != AV_NOPTS_VALUE) (void)Reposition(m_stream->start_time, AVSEEK_FLAG_BACKWARD);
  return Reposition(0, AVSEEK_FLAG_BYTE) && DecodeToward(target, tolerance, Check::kNotPast) == Landing::kReached
             ? S_OK
             : E_FAIL;
}

// The packet's timestamps on the stream's continuous time (FrameNumbering::Jumps).
void VideoWalker::MoveOverJumps() {
  m_jumpOffset = m_numbering->Jumps().OffsetAt(m_packet->pos, m_jumpOffset);
  if (m_jumpOffset == 0) return;
  if (m_packet->pts != AV_NOPTS_VALUE) m_packet->pts += m_jumpOffset;
  if (m_packet->dts != AV_NOPTS_VALUE) m_packet->dts += m_jumpOffset;
}

// MPEG-TS and MPEG-PS have no index of their own: the entries their timestamp searches add are
// not key frames.
bool VideoWalker::IndexTrusted() const { return (m_format->iformat->flags & AVFMT_TS_DISCONT) == 0; }

// A key frame by its own bits, decoded undamaged, with the position of its packet, in files whose
// index cannot place key frames. Two such key frames decoded one after the other, with nothing
// refused or damaged between them, are neighbours in the stream: their distance bounds the key
// frame interval. Two known ones with others between them tell nothing of it.
void VideoWalker::NoteKeyFrame(const AVFrame& picture, int64_t pts) {
  if (IndexTrusted() || picture.key_frame == 0) return;  // only walks in files without an index of their own use them
  const bool damaged = (picture.flags & AV_FRAME_FLAG_CORRUPT) != 0 || picture.decode_error_flags != 0;
  if (damaged || pts == AV_NOPTS_VALUE || picture.pkt_pos < 0) {
    m_keyBefore = AV_NOPTS_VALUE;
    return;
  }
  if (m_keyBefore != AV_NOPTS_VALUE && pts > m_keyBefore && m_refusals == m_refusalsAtKey) {
    NoteKeyInterval(pts - m_keyBefore);
  }
  m_keyBefore = pts;
  m_refusalsAtKey = m_refusals;
  const auto at = std::lower_bound(m_knownKeys.begin(), m_knownKeys.end(), pts,
                                   [](const KnownKey& key, int64_t value) { return key.pts < value; });
  if (at != m_knownKeys.end() && at->pts == pts) return;
  if (m_knownKeys.size() >= kMaxKnownKeys) return;
  m_knownKeys.insert(at, KnownKey{pts, picture.pkt_pos});
}

// The smallest distance between two neighbouring key frames seen so far.
void VideoWalker::NoteKeyInterval(int64_t distance) {
  if (distance > 0 && (m_keyInterval == 0 || distance < m_keyInterval)) m_keyInterval = distance;
}

HRESULT VideoWalker::SeekFrame(int frame) {
  if (m_numbering->ByPicture()) return SeekToPicture(frame);
  return SeekTo(m_numbering->TargetOf(frame));
}

HRESULT VideoWalker::SeekTimestamp(int64_t target) { return SeekTo(target); }

// The current picture, or one ahead of it, is the frame when it lies at or before the target:
// the decoder reads on. A target behind the current picture repositions, and so does one beyond
// the next frame with a key frame between the current position and the target, and one far ahead
// where the index does not reach it (the demuxer's own timestamp search then finds the place, and
// the landing checks and the back-off make it exact).
HRESULT VideoWalker::SeekTo(int64_t target) {
  const int64_t tolerance = m_numbering->HalfFrameTicks();
  const bool known = m_lastPts != AV_NOPTS_VALUE;
  const int64_t latest = frametiming::SaturatingAdd(target, tolerance);

  bool reposition = m_mustReposition || (known && m_lastPts > latest);
  const int64_t next = OneFrameTicks();
  const bool beyondNext =
      !known || target > frametiming::SaturatingAdd(m_lastPts, frametiming::SaturatingAdd(next, tolerance));
  if (!reposition && beyondNext && m_numbering->Jumps().Any()) {
    // The demuxer's index holds the timestamps as the file has them: a target far ahead
    // repositions.
    const int64_t readOn = av_rescale_q(kReadOnSeconds, AVRational{1, 1}, m_stream->time_base);
    reposition = !known || target > frametiming::SaturatingAdd(m_lastPts, readOn);
  } else if (!reposition && beyondNext && !m_numbering->InStreamOrder()) {
    // Jump ahead when a key frame lies between the current position and the target; the next
    // frame is always decoded on, so that sequential frames never reposition.
    const int k = av_index_search_timestamp(m_stream, target, AVSEEK_FLAG_BACKWARD);
    const AVIndexEntry* key = k >= 0 ? avformat_index_get_entry(m_stream, k) : nullptr;
    int64_t current = m_lastDts;
    if (current == AV_NOPTS_VALUE) {
      current = m_stream->start_time != AV_NOPTS_VALUE ? m_stream->start_time : std::numeric_limits<int64_t>::min();
    }
    if (key != nullptr) reposition = key->timestamp > current;
    const int entries = avformat_index_get_entries_count(m_stream);
    const AVIndexEntry* last = entries > 0 ? avformat_index_get_entry(m_stream, entries - 1) : nullptr;
    const bool indexReaches = last != nullptr && last->timestamp >= target && IndexTrusted();
    if (!reposition && !indexReaches && current != std::numeric_limits<int64_t>::min()) {
      const int64_t readOn = av_rescale_q(kReadOnSeconds, AVRational{1, 1}, m_stream->time_base);
      reposition = target > frametiming::SaturatingAdd(current, readOn);
    }
  }
  return PositionOn(target, tolerance, target, reposition);
}

// Picture n of the index: the last picture before picture n + 1, which allows for a decoder that
// places a picture a little later than its packet said. The decoder reads on while the target
// lies behind the next key frame, else goes to the key frame before picture n.
HRESULT VideoWalker::SeekToPicture(int n) {
  const PictureIndex& index = m_numbering->Index();
  n = std::clamp(n, 0, index.Count() - 1);
  const int64_t target = index.Timestamp(n);
  const int64_t following = n + 1 < index.Count() ? index.Timestamp(n + 1) : std::numeric_limits<int64_t>::max();
  const int64_t tolerance = following - target - 1;
  const int64_t key = index.KeyFrameAtOrBefore(n);
  const bool known = m_lastPts != AV_NOPTS_VALUE;
  const bool reposition = m_mustReposition || !known || m_lastPts > frametiming::SaturatingAdd(target, tolerance) ||
                          key > index.NextAfter(m_lastPts);
  return PositionOn(target, tolerance, key, reposition);
}

// A request that fails leaves the position unknown, so the next one starts with a reposition
// whatever this one left behind (a drained decoder, a landing on an undecodable picture).
HRESULT VideoWalker::PositionOn(int64_t target, int64_t tolerance, int64_t keyBefore, bool reposition) {
  if (!reposition) {
    const Landing landing = DecodeToward(target, tolerance, Check::kNone);
    if (landing == Landing::kReached) return S_OK;
    // No picture of the walk can be placed at or before the target, or the decoder failed on
    // the way: from a key frame before it.
    if (landing != Landing::kPast && landing != Landing::kError) {
      m_mustReposition = true;
      return E_FAIL;
    }
  }
  const HRESULT r = RepositionTo(target, tolerance, keyBefore);
  if (FAILED(r)) m_mustReposition = true;
  return r;
}
