// FfInProc: exact frames. Frame n is the picture whose own timestamp is the frame's target
// (start + n exact frame durations); the demuxer is repositioned only when it must be, and the
// decoded picture is converted into the output layout.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

#include "decoder/FfInProc.h"
#include "decoder/FrameTiming.h"
#include "decoder/ServiceLock.h"
#include "platform/SystemMemory.h"

namespace {

// Repositioning steps back this many seconds first and doubles the step on each retry.
constexpr int64_t kFirstBackoffSeconds = 1;
// Bound of the step when the stream's start is unknown (ticks).
constexpr int64_t kBackoffLimit = int64_t{1} << 40;

// One frame duration of the stream, rounded to whole ticks.
int64_t OneFrameTicks(const AVStream* stream) {
  return frametiming::FrameTarget(0, 1, stream->time_base, stream->r_frame_rate);
}

}  // namespace

int64_t FfInProc::FrameTargetOf(int frame) const {
  return frametiming::FrameTarget(m_firstPts, frame, m_videoStream->time_base, m_videoStream->r_frame_rate);
}

void FfInProc::ForgetPosition() {
  if (m_videoCodec != nullptr) avcodec_flush_buffers(m_videoCodec.get());
  if (m_packet != nullptr) av_packet_unref(m_packet.get());
  m_lastDts = AV_NOPTS_VALUE;
  m_lastPts = AV_NOPTS_VALUE;
  m_havePicture = false;
  if (m_ahead != nullptr) av_frame_unref(m_ahead.get());
  m_aheadPts = AV_NOPTS_VALUE;
  m_haveAhead = false;
  m_packetPending = false;
  m_inputEnded = false;
}

// Send/receive: a packet refused with EAGAIN stays in m_packet and is sent again after the next
// receive; at the end of the file the decoder is drained with a null packet. A picture without a
// timestamp is placed one frame after the picture before it.
HRESULT FfInProc::ReceivePicture(AVFrame* into, int64_t* pts) {
  for (;;) {
    int r = avcodec_receive_frame(m_videoCodec.get(), into);
    if (r == 0) {
      *pts = into->best_effort_timestamp;
      if (*pts == AV_NOPTS_VALUE && m_lastPts != AV_NOPTS_VALUE) {
        const int64_t step = OneFrameTicks(m_videoStream);
        *pts = frametiming::SaturatingAdd(m_lastPts, step > 0 ? step : 1);
      }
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
        r = av_read_frame(m_format.get(), m_packet.get());
        if (r < 0) break;
        if (m_packet->stream_index != m_videoStream->index) continue;
        m_lastDts = m_packet->dts;
        passedOver = WalkPassesOver(m_packet->pts);
        if (!passedOver || !m_nonReference.Holds(*m_packet)) break;
      }
      if (r < 0) {
        // End of file or a read error: drain what the decoder still holds.
        m_inputEnded = true;
        r = avcodec_send_packet(m_videoCodec.get(), nullptr);
        if (r < 0 && r != AVERROR_EOF) return E_FAIL;
        continue;
      }
      ChooseSkipFor(passedOver);
    }
    r = avcodec_send_packet(m_videoCodec.get(), m_packet.get());
    if (r == AVERROR(EAGAIN)) {
      if (m_packetPending) return E_FAIL;  // refused twice in a row: the decoder is stuck
      m_packetPending = true;
      continue;
    }
    m_packetPending = false;
    if (r < 0) return E_FAIL;  // decoder error
  }
}

HRESULT FfInProc::PeekPicture() {
  if (m_haveAhead) return S_OK;
  const HRESULT r = ReceivePicture(m_ahead.get(), &m_aheadPts);
  m_haveAhead = r == S_OK;
  return r;
}

// The current picture stays when there is no next one (the end, or a decoder failure).
HRESULT FfInProc::NextPicture() {
  const HRESULT r = PeekPicture();
  if (r != S_OK) return r;
  std::swap(m_decoded, m_ahead);
  m_lastPts = m_aheadPts;
  m_havePicture = true;
  m_haveAhead = false;
  return S_OK;
}

// The end of the stream for the picture on screen: the slot after the last counted one, and at
// least one frame after the last picture, so that the last picture's own slot always has it.
int64_t FfInProc::EndOfPictures() {
  if (m_byPicture) return std::numeric_limits<int64_t>::max();  // every indexed picture has its frame
  const int64_t afterLast =
      m_lastPts == AV_NOPTS_VALUE ? AV_NOPTS_VALUE : frametiming::SaturatingAdd(m_lastPts, OneFrameTicks(m_videoStream));
  return std::max(FrameTargetOf(m_frameCount), afterLast);
}

// On a walk towards a target, a picture that lies before the target's window while a later
// picture at or before the target has already been read is not the frame (under the
// first-at-or-after rule or the last-at-or-before rule); only a reference of later pictures can
// still need it.
bool FfInProc::WalkPassesOver(int64_t pts) {
  if (m_walkLatest == AV_NOPTS_VALUE || pts == AV_NOPTS_VALUE) return false;
  const bool passed = pts < m_walkEarliest && m_walkSeen != AV_NOPTS_VALUE && pts < m_walkSeen;
  if (pts <= m_walkLatest && (m_walkSeen == AV_NOPTS_VALUE || pts > m_walkSeen)) m_walkSeen = pts;
  return passed;
}

// The decoder skips the non-reference pictures the walk passes over. Frame-threaded decoders take
// the setting with each packet sent; others may decode a packet after the setting changed, so
// they decode everything.
void FfInProc::ChooseSkipFor(bool passedOver) {
  const bool skip = passedOver && (m_videoCodec->active_thread_type & FF_THREAD_FRAME) != 0;
  m_videoCodec->skip_frame = skip ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
}

// The frame at a target is the picture on screen then: the last picture whose timestamp is at or
// before the target, within half a frame duration since containers store rounded timestamps (1 ms
// in Matroska). So the walk looks one picture ahead: the current picture is the frame once the next
// one lies past the target or the stream has ended (and the target lies before its end). After a
// reposition the first picture must not lie past the target, and must not be damaged by references
// from before the reposition point: otherwise pictures were skipped or broken, and the caller goes
// back further.
FfInProc::Landing FfInProc::DecodeToward(int64_t target, int64_t tolerance, Check check) {
  const int64_t latest = frametiming::SaturatingAdd(target, tolerance);
  // The walk's window, for the packets read on the way (ChooseSkipFor); cleared on every return.
  struct Walk {
    FfInProc& self;
    ~Walk() { self.m_walkEarliest = self.m_walkLatest = self.m_walkSeen = AV_NOPTS_VALUE; }
  } walk{*this};
  m_walkEarliest = frametiming::SaturatingAdd(target, -tolerance);
  m_walkLatest = latest;
  m_walkSeen = AV_NOPTS_VALUE;
  bool placedOnWalk = m_havePicture && m_lastPts != AV_NOPTS_VALUE;
  for (;;) {
    const bool onScreen = m_havePicture && m_lastPts != AV_NOPTS_VALUE && m_lastPts <= latest;
    const HRESULT r = PeekPicture();
    if (r == S_FALSE) {
      if (onScreen && latest < EndOfPictures()) return Landing::kReached;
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
    const bool damaged = (m_decoded->flags & AV_FRAME_FLAG_CORRUPT) != 0 || m_decoded->decode_error_flags != 0;
    if (damaged && check == Check::kNotPastNorDamaged) return Landing::kPast;
  }
}

bool FfInProc::Reposition(int64_t timestamp, int flags) {
  if (av_seek_frame(m_format.get(), flags & AVSEEK_FLAG_BYTE ? -1 : m_videoStream->index, timestamp, flags) < 0) {
    return false;
  }
  ForgetPosition();
  // The flush made the decoder free its picture tables, which it makes again as it decodes on.
  // During playback, when memory is tightest, the room of the old ones goes back to the system.
  if (m_budgetDecoderOnly) platform::ReturnFreeMemory();
  m_mustReposition = false;
  m_repositions.fetch_add(1);
  return true;
}

// Repositions by timestamp, backwards from `from` (at or before the target), and decodes forward
// to the target. A landing past the target (a misplaced key frame, lost leading pictures of an
// open GOP, a container without index) goes back further, a doubling step at a time, then to the
// start of the stream, and last to the first byte where the container has no index and allows
// it. Unreachable: E_FAIL.
HRESULT FfInProc::RepositionTo(int64_t target, int64_t tolerance, int64_t from) {
  if (!m_budgetDecoderOnly) (void)UseWideDecoder(true);  // the walk repositions anyway
  const int64_t start = m_videoStream->start_time;
  const int64_t firstStep =
      std::max<int64_t>(1, av_rescale_q(kFirstBackoffSeconds, AVRational{1, 1}, m_videoStream->time_base));
  int64_t step = firstStep;
  int64_t timestamp = from;
  while ((start == AV_NOPTS_VALUE || timestamp > start) && step < kBackoffLimit &&
         Reposition(timestamp, AVSEEK_FLAG_BACKWARD)) {
    const Landing landing = DecodeToward(target, tolerance, Check::kNotPastNorDamaged);
    if (landing == Landing::kReached) return S_OK;
    if (landing == Landing::kEnd || landing == Landing::kError) return E_FAIL;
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
    if (landing == Landing::kEnd || landing == Landing::kError) return E_FAIL;
  }
  // Last, the first byte, for containers whose timestamps do not serve seeking (MPEG-TS, -PS).
  const int formatFlags = m_format->iformat->flags;
  if ((formatFlags & AVFMT_TS_DISCONT) != 0 && (formatFlags & AVFMT_NO_BYTE_SEEK) == 0 &&
      Reposition(0, AVSEEK_FLAG_BYTE) && DecodeToward(target, tolerance, Check::kNotPast) == Landing::kReached) {
    return S_OK;
  }
  return E_FAIL;
}

// The current picture, or one ahead of it, is the frame when it lies at or before the target:
// the decoder reads on. A target behind the current picture repositions, and so does one beyond
// the next frame with a key frame between the current position and the target.
HRESULT FfInProc::SeekTo(int64_t target) {
  const int64_t tolerance = frametiming::HalfFrameTicks(m_videoStream->time_base, m_videoStream->r_frame_rate);
  const bool known = m_lastPts != AV_NOPTS_VALUE;
  const int64_t latest = frametiming::SaturatingAdd(target, tolerance);

  bool reposition = m_mustReposition || (known && m_lastPts > latest);
  const int64_t next = OneFrameTicks(m_videoStream);
  const bool beyondNext =
      !known || target > frametiming::SaturatingAdd(m_lastPts, frametiming::SaturatingAdd(next, tolerance));
  if (!reposition && beyondNext) {
    // Jump ahead when a key frame lies between the current position and the target; the next
    // frame is always decoded on, so that sequential frames never reposition.
    const int k = av_index_search_timestamp(m_videoStream, target, AVSEEK_FLAG_BACKWARD);
    const AVIndexEntry* key = k >= 0 ? avformat_index_get_entry(m_videoStream, k) : nullptr;
    if (key != nullptr) {
      int64_t current = m_lastDts;
      if (current == AV_NOPTS_VALUE) {
        current = m_videoStream->start_time != AV_NOPTS_VALUE ? m_videoStream->start_time
                                                              : std::numeric_limits<int64_t>::min();
      }
      reposition = key->timestamp > current;
    }
  }
  return PositionOn(target, tolerance, target, reposition);
}

// Picture n of the index: the last picture before picture n + 1, which allows for a decoder that
// places a picture a little later than its packet said. The decoder reads on while the target
// lies behind the next key frame, else goes to the key frame before picture n.
HRESULT FfInProc::SeekToPicture(int n) {
  n = std::clamp(n, 0, m_index.Count() - 1);
  const int64_t target = m_index.Timestamp(n);
  const int64_t following = n + 1 < m_index.Count() ? m_index.Timestamp(n + 1) : std::numeric_limits<int64_t>::max();
  const int64_t tolerance = following - target - 1;
  const int64_t key = m_index.KeyFrameAtOrBefore(n);
  const bool known = m_lastPts != AV_NOPTS_VALUE;
  const bool reposition = m_mustReposition || !known || m_lastPts > frametiming::SaturatingAdd(target, tolerance) ||
                          key > m_index.NextAfter(m_lastPts);
  return PositionOn(target, tolerance, key, reposition);
}

HRESULT FfInProc::PositionOn(int64_t target, int64_t tolerance, int64_t keyBefore, bool reposition) {
  if (!reposition) {
    const Landing landing = DecodeToward(target, tolerance, Check::kNone);
    if (landing == Landing::kReached) return S_OK;
    if (landing != Landing::kPast) return E_FAIL;
    // No picture of the walk can be placed at or before the target: from a key frame before it.
  }
  return RepositionTo(target, tolerance, keyBefore);
}

// The 32-bit cut of the target is kept on the SeekTimestamp route; a target outside the signed
// 32-bit range (a late MPEG-TS start, a long stream) is positioned on in full instead, since the
// cut would name another frame.
HRESULT FfInProc::Seek(int frame) {
  if (m_videoStream == nullptr || m_videoCodec == nullptr || m_decoded == nullptr) return E_POINTER;
  // Past the last picture there is no frame: decoding on would find a later picture or none.
  if (frame >= m_frameCount) return E_FAIL;
  ServiceLock lock(*this);
  if (m_byPicture) return SeekToPicture(frame);
  const int64_t target = FrameTargetOf(frame);
  if (target >= std::numeric_limits<int32_t>::min() && target <= std::numeric_limits<int32_t>::max()) {
    return SeekTimestamp(static_cast<int>(target));
  }
  return SeekTo(target);
}

HRESULT FfInProc::SeekTimestamp(int timestamp) {
  if (m_videoStream == nullptr || m_videoCodec == nullptr || m_decoded == nullptr) return E_POINTER;
  ServiceLock lock(*this);
  return SeekTo(timestamp);
}

void FfInProc::FinishConversion() {
  if (m_stage != nullptr) m_stage->Finish();
}

// A picture of another size than the output cannot be laid out; one of another pixel format
// gets a scaler of its own.
HRESULT FfInProc::ConvertFrame() {
  if (m_outputBuffer == nullptr) return E_FAIL;
  return ConvertPictureInto(m_outputBuffer->data);
}

HRESULT FfInProc::ConvertPictureInto(uint8_t* destination) {
  if (!m_havePicture) return E_FAIL;
  FinishConversion();  // the stage's job uses the converter
  const HRESULT r = m_converter.Convert(*m_decoded, destination, m_converter.Stride());
  return r == E_OUTOFMEMORY ? E_POINTER : r;
}

void FfInProc::SetScalerThreads(int threads) {
  ServiceLock lock(*this);
  FinishConversion();
  m_converter.SetThreadCount(threads);
}

// Frame -1 means "none", so a request for it is never taken as the frame in the output buffer.
HRESULT FfInProc::DecodeFrame(int n) {
  if (m_outputFrame == n && n != -1) return S_FALSE;
  HRESULT r = FfInProc::Seek(n);
  if (r < 0) return r;
  m_outputFrame = -1;
  r = ConvertFrame();
  if (r >= 0) {
    m_outputFrame = n;
    SetFrameIndex(n);
  }
  return r;
}

// A ring buffer made for another source (another frame size) is never filled: the conversion
// would cut the picture or write past the buffer.
HRESULT FfInProc::DecodeInto(CPixelBuffer* buffer) {
  if (buffer == nullptr || !FitsFrame(buffer)) return E_INVALIDARG;
  const int n = buffer->m_frame;
  if (m_outputFrame == n && n != -1 && m_outputBuffer != nullptr) {
    buffer->Write(m_outputBuffer->data, 0);
    return S_FALSE;
  }
  HRESULT r = FfInProc::Seek(n);
  if (r < 0) return r;
  r = ConvertPictureInto(static_cast<uint8_t*>(buffer->m_data));
  if (r >= 0) SetFrameIndex(n);
  return r;
}

bool FfInProc::FitsFrame(const CPixelBuffer* buffer) {
  return buffer->m_data != nullptr && static_cast<int64_t>(buffer->m_size) == FrameSize();
}
