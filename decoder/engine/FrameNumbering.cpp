#include "decoder/engine/FrameNumbering.h"

#include <algorithm>
#include <limits>
#include <string_view>
#include <vector>

#include "decoder/engine/FrameTiming.h"
#include "decoder/scan/UntimedPictures.h"
#include "decoder/scan/VideoStreamEnd.h"

extern "C" {
#include <libavutil/mathematics.h>
}

namespace {

// Pictures whose timestamps measure a rate the stream does not state.
constexpr int kMeasuredPictures = 50;

}  // namespace

// Until Number measures a rate the fields do not give, the stated one serves.
void FrameNumbering::Start(const AVStream* stream, int64_t firstPts) {
  m_stream = stream;
  m_firstPts = firstPts;
  m_timeBase = stream->time_base;
  m_rate = frametiming::ChooseFrameRate(stream->r_frame_rate, stream->avg_frame_rate, stream->time_base);
  m_rateToMeasure = m_rate.num == 0;
  if (m_rateToMeasure) m_rate = stream->r_frame_rate;
}

// The first pictures in presentation order, one pass over the first packets without decoding.
AVRational FrameNumbering::MeasureRate(const SourceFile& source) const {
  VideoPacketScan scan;
  if (FAILED(scan.Open(source, m_stream->index, m_stream->codecpar->codec_id))) return {0, 1};
  std::vector<int64_t> times;
  if (FAILED(scan.Read([&times](const VideoPacketScan::Packet& packet) {
        if (!packet.discard && packet.ShownTimestamp() != AV_NOPTS_VALUE) times.push_back(packet.ShownTimestamp());
        return times.size() < static_cast<size_t>(kMeasuredPictures);
      }))) {
    return {0, 1};
  }
  if (times.empty()) return {0, 1};
  const auto [first, last] = std::minmax_element(times.begin(), times.end());
  return frametiming::MeasuredFrameRate(static_cast<int64_t>(times.size()), *last - *first, m_timeBase);
}

// The index reads the whole file once: a choice of the host, made with SetFrameNumbering.
HRESULT FrameNumbering::Number(const SourceFile& source, const AVFormatContext* format, AvFrameNumbering asked) {
  m_byPicture = false;
  m_streamOrder = false;
  if (m_rateToMeasure) {
    const AVRational measured = MeasureRate(source);
    if (measured.num > 0) m_rate = measured;
    m_rateToMeasure = false;
  }
  m_jumps = TimestampJumps{};
  if ((format->iformat->flags & AVFMT_TS_DISCONT) != 0) (void)m_jumps.Find(source, m_stream, OneFrameTicks());
  const bool jumpsFound = m_jumps.Any();
  const HRESULT indexed = asked == AvFrameNumbering::ByPicture ? m_index.Build(source, m_stream, m_jumps) : E_FAIL;
  if (indexed == S_FALSE && NumberPicturesInOrder(m_index.Count(), asked)) return S_OK;
  if (indexed == S_OK) return UseIndex();
  if (asked == AvFrameNumbering::ByPicture && NumberInStreamOrder(source, asked)) return S_OK;
  m_count = CountByTime(source, format);
  if (m_streamOrder) return S_OK;
  if (asked != AvFrameNumbering::ByPicture) return S_OK;
  // Timestamps that start again (found by counting by time) repeat those before them: on the
  // continuous time they may tell the pictures apart.
  if (!jumpsFound && m_jumps.Any() && m_index.Build(source, m_stream, m_jumps) == S_OK) return UseIndex();
  return kStatusNumberedByTime;
}

HRESULT FrameNumbering::UseIndex() {
  m_index.MoveFirstTo(m_firstPts);
  m_byPicture = true;
  m_count = m_index.Count();
  return S_OK;
}

bool FrameNumbering::NumberInStreamOrder(const SourceFile& source, AvFrameNumbering asked) {
  int pictures = 0;
  return CountUntimedPictures(source, m_stream, &pictures) == S_OK && NumberPicturesInOrder(pictures, asked);
}

// The pictures one frame apart at the stream's rate from the first; by picture the index holds
// those times, so that both numberings name the same pictures.
bool FrameNumbering::NumberPicturesInOrder(int pictures, AvFrameNumbering asked) {
  m_streamOrder = true;
  m_count = pictures;
  if (asked == AvFrameNumbering::ByPicture) {
    m_index.Clear();
    for (int n = 0; n < pictures; ++n) {
      VideoPacketScan::Packet packet;
      packet.pts = packet.dts = TargetOf(n);
      packet.key = n == 0;
      m_index.Add(packet);
    }
    m_byPicture = SUCCEEDED(m_index.Finish());
    if (!m_byPicture) m_streamOrder = false;
  }
  return m_streamOrder;
}

// Frames are numbered by time from the first picture, so the count runs to the slot of the last
// picture. Durations do not tell where that is: a container's duration includes longer audio
// (FLV, ASF, Matroska), edit lists and start offsets shift it (MP4, MPEG-TS), animated PNG has
// none and rounding cuts it (NUT). The last shown packet's timestamp does, read from the end of
// the file (see FindVideoStreamEnd); the duration only says where the end should be, and serves
// alone when the packets cannot be read again. Packets without any timestamps (a raw elementary
// stream) are counted: one frame per picture, in stream order.
int FrameNumbering::CountByTime(const SourceFile& source, const AVFormatContext* format) {
  const AVRational timeBase = m_timeBase;
  const AVRational rate = m_rate;
  // The end of a stream whose timestamps jump is the end of its continuous time.
  if (m_jumps.Any() && m_firstPts != AV_NOPTS_VALUE && m_jumps.LastShown() >= m_firstPts) {
    return frametiming::FrameCount(m_jumps.LastShown() - m_firstPts, timeBase, rate) + 1;
  }
  VideoStreamEnd end;
  if (SUCCEEDED(FindVideoStreamEnd(source, m_stream, EstimatedVideoEnd(format, m_stream), &end))) {
    // A Matroska file without an index (a live recording, recordings joined) has had every packet
    // read to find its end: timestamps that start again in it, further back than its pictures are
    // reordered, are made continuous as in MPEG-TS.
    if (!end.fromTail && end.timesGoBack && (format->iformat->flags & AVFMT_TS_DISCONT) == 0 &&
        std::string_view(format->iformat->name).find("matroska") != std::string_view::npos &&
        SUCCEEDED(m_jumps.FindRestarts(source, m_stream, OneFrameTicks())) && m_jumps.Any() &&
        m_firstPts != AV_NOPTS_VALUE && m_jumps.LastShown() >= m_firstPts) {
      return frametiming::FrameCount(m_jumps.LastShown() - m_firstPts, timeBase, rate) + 1;
    }
    // Pictures of packets without a presentation timestamp are placed by the decoder's guess
    // (AVI, the last packet of MPEG-PS): one picture per packet, counted on the decoding clock.
    if (end.presentationTimesMissing && end.firstDts != AV_NOPTS_VALUE && end.lastDts >= end.firstDts) {
      return frametiming::FrameCount(end.lastDts - end.firstDts, timeBase, rate) + 1;
    }
    const int64_t first = m_firstPts != AV_NOPTS_VALUE ? m_firstPts : end.first;
    if (end.last != AV_NOPTS_VALUE && end.last >= first) {
      return frametiming::FrameCount(end.last - first, timeBase, rate) + 1;
    }
  } else if (NumberInStreamOrder(source, AvFrameNumbering::ByTime)) {
    return m_count;
  }
  // Matroska keeps only the segment's duration: the container's, in the stream's time base.
  int64_t duration = m_stream->duration;
  if (duration == AV_NOPTS_VALUE && format->duration != AV_NOPTS_VALUE) {
    duration = av_rescale_q(format->duration, AV_TIME_BASE_Q, timeBase);
  }
  return frametiming::FrameCount(duration, timeBase, rate);
}

int64_t FrameNumbering::TargetOf(int frame) const {
  return frametiming::FrameTarget(m_firstPts, frame, m_timeBase, m_rate);
}

int64_t FrameNumbering::OneFrameTicks() const { return frametiming::OneFrameTicks(m_timeBase, m_rate); }

int64_t FrameNumbering::HalfFrameTicks() const { return frametiming::HalfFrameTicks(m_timeBase, m_rate); }

// The slot after the last counted one, and at least one frame after the last picture, so that
// the last picture's own slot always has it. By picture every indexed picture has its frame.
int64_t FrameNumbering::EndOfPictures(int64_t lastPts) const {
  if (m_byPicture) return std::numeric_limits<int64_t>::max();
  const int64_t afterLast = lastPts == AV_NOPTS_VALUE ? AV_NOPTS_VALUE : frametiming::SaturatingAdd(lastPts, OneFrameTicks());
  return std::max(TargetOf(m_count), afterLast);
}

HRESULT FrameNumbering::Rate(float* out) const {
  const double average = m_byPicture ? m_index.AverageRate(m_timeBase) : 0.0;
  if (average > 0.0) {
    *out = static_cast<float>(average);
    return S_OK;
  }
  if (m_rate.den == 0) return E_INVALIDARG;
  *out = static_cast<float>(static_cast<double>(m_rate.num) / m_rate.den);
  return S_OK;
}

AVRational FrameNumbering::RateFraction() const {
  if (!m_byPicture || m_index.Count() < 2 || m_timeBase.num <= 0 || m_timeBase.den <= 0) return m_rate;
  const int64_t span = m_index.Timestamp(m_index.Count() - 1) - m_index.Timestamp(0);
  const int64_t intervals = m_index.Count() - 1;
  AVRational rate{0, 1};
  // intervals / (span x time base) = intervals x den / (span x num), in 64 bits while it fits.
  if (span > 0 && span <= std::numeric_limits<int64_t>::max() / m_timeBase.num) {
    (void)av_reduce(&rate.num, &rate.den, intervals * m_timeBase.den, span * m_timeBase.num,
                    std::numeric_limits<int32_t>::max());
  }
  return rate.num > 0 ? rate : m_rate;
}

int64_t FrameNumbering::FrameTimestamp(int frame) const {
  return m_byPicture ? m_index.Timestamp(frame) : TargetOf(frame);
}

int64_t FrameNumbering::FrameMicroseconds(int frame) const {
  return av_rescale_q(FrameTimestamp(frame), m_timeBase, AVRational{1, 1000000});
}

// Pictures numbered in stream or file order carry made-up key frames: only a built index counts.
int FrameNumbering::IndexedKeyFrames() const { return m_byPicture && !m_streamOrder ? m_index.KeyFrameCount() : -1; }
