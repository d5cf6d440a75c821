// FfInProc: construction, the process-wide set-up, and the property getters.
#include "decoder/FfInProc.h"

#include "decoder/FrameTiming.h"
#include "decoder/ServiceLock.h"
#include "decoder/VideoStreamEnd.h"

extern "C" {
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
}

FfInProc::FfInProc() { m_stopEvent = std::make_unique<CEvent>(false, true); }

// In a destructor the virtual calls reach this class's own versions.
FfInProc::~FfInProc() { Uninitialize(); }

// FFmpeg 5.1 registers its formats and codecs by itself. The service writes no log, so FFmpeg's
// messages are silenced for the process.
HRESULT FfInProc::Initialize() {
  av_log_set_level(AV_LOG_QUIET);
  return S_OK;
}

HRESULT FfInProc::Uninitialize() {
  StopDecodeAhead();
  Close();
  DestroyStopEvent();
  return S_OK;
}

int FfInProc::Width() { return m_videoStream != nullptr ? m_width : 0; }

int FfInProc::Height() { return m_videoStream != nullptr ? m_height : 0; }

int FfInProc::BitsPerPixel() { return m_videoStream != nullptr && m_converter.BitsPerPixel() == 32 ? 32 : 24; }

int FfInProc::FrameSize() { return m_videoStream != nullptr ? m_converter.FrameSize() : 0; }

HRESULT FfInProc::GetWidth(int* out) {
  if (m_videoStream == nullptr || m_videoCodec == nullptr) return E_POINTER;
  if (out == nullptr) return E_POINTER;
  *out = Width();
  return S_OK;
}

HRESULT FfInProc::GetHeight(int* out) {
  if (m_videoStream == nullptr || m_videoCodec == nullptr || out == nullptr) return E_POINTER;
  *out = Height();
  return S_OK;
}

HRESULT FfInProc::GetBitsPerPixel(int* out) {
  if (m_videoStream == nullptr || m_videoCodec == nullptr || out == nullptr) return E_POINTER;
  *out = BitsPerPixel();
  return S_OK;
}

HRESULT FfInProc::GetFrameCount(int* out) {
  if (m_videoStream == nullptr || out == nullptr) return E_POINTER;
  *out = m_frameCount;
  return S_OK;
}

// Frames are numbered by time from the first picture, so the count runs to the slot of the last
// picture. Durations do not tell where that is: a container's duration includes longer audio
// (FLV, ASF, Matroska), edit lists and start offsets shift it (MP4, MPEG-TS), animated PNG has
// none and rounding cuts it (NUT). The last shown packet's timestamp does, read from the end of
// the file (see FindVideoStreamEnd); the duration only says where the end should be, and serves
// alone when the packets cannot be read again or carry no timestamps (a raw elementary stream,
// whose pictures cannot be placed in time either: its count stays what its duration gives, 0).
int FfInProc::CountFrames() {
  const AVRational timeBase = m_videoStream->time_base;
  const AVRational rate = m_videoStream->r_frame_rate;
  VideoStreamEnd end;
  if (SUCCEEDED(FindVideoStreamEnd(GetName(), m_videoStream, EstimatedVideoEnd(m_format.get(), m_videoStream), &end))) {
    // Pictures of packets without a presentation timestamp are placed by the decoder's guess
    // (AVI, the last packet of MPEG-PS): one picture per packet, counted on the decoding clock.
    if (end.presentationTimesMissing && end.firstDts != AV_NOPTS_VALUE && end.lastDts >= end.firstDts) {
      return frametiming::FrameCount(end.lastDts - end.firstDts, timeBase, rate) + 1;
    }
    const int64_t first = m_firstPts != AV_NOPTS_VALUE ? m_firstPts : end.first;
    if (end.last != AV_NOPTS_VALUE && end.last >= first) {
      return frametiming::FrameCount(end.last - first, timeBase, rate) + 1;
    }
  }
  // Matroska keeps only the segment's duration: the container's, in the stream's time base.
  int64_t duration = m_videoStream->duration;
  if (duration == AV_NOPTS_VALUE && m_format->duration != AV_NOPTS_VALUE) {
    duration = av_rescale_q(m_format->duration, AV_TIME_BASE_Q, timeBase);
  }
  return frametiming::FrameCount(duration, timeBase, rate);
}

// By picture the rate is the pictures' average; with fewer than two pictures, the stream's rate.
HRESULT FfInProc::GetFrameRate(float* out) {
  if (m_videoStream == nullptr || out == nullptr) return E_POINTER;
  const double average = m_byPicture ? m_index.AverageRate(m_videoStream->time_base) : 0.0;
  if (average > 0.0) {
    *out = static_cast<float>(average);
    return S_OK;
  }
  const AVRational rate = m_videoStream->r_frame_rate;
  if (rate.den == 0) return E_INVALIDARG;
  *out = static_cast<float>(static_cast<double>(rate.num) / rate.den);
  return S_OK;
}

HRESULT FfInProc::SetFrameNumbering(int numbering) {
  if (numbering != static_cast<int>(AvFrameNumbering::ByTime) && numbering != static_cast<int>(AvFrameNumbering::ByPicture)) {
    return E_INVALIDARG;
  }
  m_numbering = static_cast<AvFrameNumbering>(numbering);
  return S_OK;
}

HRESULT FfInProc::GetCodecTag(int* out) {
  if (m_videoStream == nullptr || m_videoCodec == nullptr || out == nullptr) return E_POINTER;
  *out = static_cast<int>(m_videoStream->codecpar->codec_tag);
  return S_OK;
}

HRESULT FfInProc::GetChannels(int* out) {
  if (m_audioStream == nullptr || m_audioCodec == nullptr || out == nullptr) return E_POINTER;
  *out = m_audioCodec->ch_layout.nb_channels;
  return S_OK;
}

HRESULT FfInProc::GetSampleRate(int* out) {
  if (m_audioStream == nullptr || m_audioCodec == nullptr || out == nullptr) return E_POINTER;
  *out = m_audioCodec->sample_rate;
  return S_OK;
}

HRESULT FfInProc::GetAudioDuration(int* out) {
  if (m_audioStream == nullptr || out == nullptr) return E_POINTER;
  *out = static_cast<int>(m_audioStream->duration);
  return S_OK;
}

// Takes the service lock: the decode-ahead thread moves the last dts.
HRESULT FfInProc::GetTimestamp(int* out) {
  if (m_videoStream == nullptr || out == nullptr) return E_POINTER;
  ServiceLock lock(*this);
  *out = static_cast<int>(m_lastDts);
  return S_OK;
}
