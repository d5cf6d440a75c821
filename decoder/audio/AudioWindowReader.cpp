#include "decoder/audio/AudioWindowReader.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/mathematics.h>
}

#include "decoder/support/StreamDecoder.h"
#include "protocol/AvProtocol.h"

namespace {

// A window this far past the last one ends is reached by decoding on rather than by a seek.
constexpr int64_t kReadOnSeconds = 10;
// Lossy decoders carry state from frame to frame (overlapping transforms, a bit reservoir,
// predictors): after a seek, the frames of this long are decoded and dropped before a window, so
// that its samples are those of the whole-track decode. Opus's energy prediction needs the most:
// with 250 ms, 2 of 300 random windows had a sample one step off; with 1 s none of 600.
constexpr int64_t kPrerollMs = 1000;

// PCM and FLAC frames decode alone, without anything of the frames before (FFmpeg calls most
// lossy audio codecs intra-only too, meaning only that every packet is a key packet).
bool IndependentFrames(AVCodecID codec) {
  return (codec >= AV_CODEC_ID_FIRST_AUDIO && codec < AV_CODEC_ID_ADPCM_IMA_QT) || codec == AV_CODEC_ID_FLAC;
}

// Decoders whose output after a seek and the pre-roll is that of the whole-track decode. Others
// carry state from the stream's start for ever (AAC's noise substitution and AC-3's dither draw
// from one random sequence), so their windows are read on from the beginning.
bool SeeksExactly(AVCodecID codec) {
  switch (codec) {
    case AV_CODEC_ID_MP1:
    case AV_CODEC_ID_MP2:
    case AV_CODEC_ID_MP3:
    case AV_CODEC_ID_VORBIS:
    case AV_CODEC_ID_OPUS:
    case AV_CODEC_ID_ALAC:
      return true;
    default:
      return IndependentFrames(codec);
  }
}

}  // namespace

HRESULT AudioWindowReader::Pending::Reserve(int frames, int16_t** samples) {
  if (frames < 0 || samples == nullptr) return E_INVALIDARG;
  // Delivered frames are dropped before the buffer grows, so that it holds about one packet's.
  if (m_used > 0 && m_used == m_frames) Clear();
  const size_t needed = static_cast<size_t>(m_frames + frames) * m_channels;
  if (m_samples.size() < needed) m_samples.resize(needed);
  *samples = m_samples.data() + m_frames * m_channels;
  return S_OK;
}

void AudioWindowReader::Pending::Commit(int frames) {
  m_frames = std::min<int64_t>(m_frames + std::max(frames, 0), static_cast<int64_t>(m_samples.size()) / m_channels);
}

void AudioWindowReader::Pending::Consume(int64_t frames) {
  m_used = std::min(m_used + std::max<int64_t>(frames, 0), m_frames);
  if (m_used == m_frames) Clear();
}

void AudioWindowReader::Pending::Clear() { m_frames = m_used = 0; }

AudioWindowReader::AudioWindowReader(const AudioTrack::Reading& reading)
    : m_reading(reading),
      m_channels(reading.block.channels),
      m_rate(reading.block.sampleRate),
      m_pending(std::max(reading.block.channels, 1)) {}

AudioWindowReader::~AudioWindowReader() = default;

// Opens a demuxer and a decoder of its own on the held file, as the whole-track decode does, and
// decodes the first packets: their first frame is sample frame 0, and its time the origin of every
// later placement.
HRESULT AudioWindowReader::Start() {
  m_format.reset();
  m_codec.reset();
  m_stream = nullptr;
  m_pending.Clear();
  m_end = 0;
  m_placed = true;
  m_ended = false;
  m_seekable = false;
  if (m_channels <= 0 || m_rate <= 0 || FAILED(m_reading.OpenDemuxer(&m_format))) return E_FAIL;
  m_stream = m_format->streams[m_reading.block.streamIndex];
  if (FAILED(OpenStreamDecoder(m_stream, 1, &m_codec))) return E_FAIL;
  if (!m_packet) m_packet.reset(av_packet_alloc());
  if (!m_frame) m_frame.reset(av_frame_alloc());
  if (!m_packet || !m_frame) return E_FAIL;
  m_converter = std::make_unique<AudioConverter>(m_channels, m_rate);
  m_preroll = IndependentFrames(m_reading.codec) ? 1
                                : std::max<int64_t>({m_stream->codecpar->seek_preroll, m_rate * kPrerollMs / 1000, 1});
  m_origin = AV_NOPTS_VALUE;
  while (m_origin == AV_NOPTS_VALUE && !m_ended) {
    if (HRESULT hr = DecodeMore(); FAILED(hr)) return hr;
    if (m_end > 0 && m_origin == AV_NOPTS_VALUE) break;  // the first frame had no time
  }
  m_seekable = SeeksExactly(m_reading.codec) && m_origin != AV_NOPTS_VALUE && m_stream->time_base.num > 0 && m_stream->time_base.den > 0;
  return S_OK;
}

HRESULT AudioWindowReader::SeekBefore(int64_t at) {
  const int64_t time = m_origin + av_rescale_q(at, AVRational{1, m_rate}, m_stream->time_base);
  if (av_seek_frame(m_format.get(), m_stream->index, time, AVSEEK_FLAG_BACKWARD) < 0) return E_FAIL;
  avcodec_flush_buffers(m_codec.get());
  m_converter = std::make_unique<AudioConverter>(m_channels, m_rate);
  m_pending.Clear();
  m_placed = false;
  m_ended = false;
  return S_OK;
}

// A landing is kept when it lies at least the pre-roll before the target; one later (the
// demuxer's seek is by index or estimate) backs off twice as far, and near the start the reading
// starts again from the beginning, which is exact by construction.
HRESULT AudioWindowReader::Reposition(int64_t target) {
  for (int64_t back = 2 * m_preroll; m_seekable && target - back > 0; back *= 2) {
    // A seek may fail past the end (FLAC): a landing further back is tried.
    if (FAILED(SeekBefore(target - back))) continue;
    while (!m_placed && !m_ended) {
      if (HRESULT hr = DecodeMore(); FAILED(hr)) return hr;
    }
    if (m_placed && PendingStart() <= target - m_preroll) return S_OK;
  }
  return Start();
}

HRESULT AudioWindowReader::ReceiveFrames() {
  for (;;) {
    if (avcodec_receive_frame(m_codec.get(), m_frame.get()) < 0) return S_OK;
    int64_t time = m_frame->pts != AV_NOPTS_VALUE ? m_frame->pts : m_frame->best_effort_timestamp;
    if (m_origin == AV_NOPTS_VALUE && m_end == 0 && m_placed) m_origin = time;
    if (!m_placed && time != AV_NOPTS_VALUE) {
      m_end = av_rescale_q_rnd(time - m_origin, m_stream->time_base, AVRational{1, m_rate},
                               static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
      m_placed = true;
    }
    const int64_t before = m_pending.Frames();
    const HRESULT hr = m_converter->Convert(m_frame.get(), m_pending);
    av_frame_unref(m_frame.get());
    if (FAILED(hr)) return hr;
    // Frames before the first placed one cannot be counted: they are dropped.
    if (!m_placed) {
      m_pending.Clear();
      continue;
    }
    m_end += m_pending.Frames() - before;
  }
}

HRESULT AudioWindowReader::DecodeMore() {
  for (;;) {
    if (av_read_frame(m_format.get(), m_packet.get()) < 0) {
      avcodec_send_packet(m_codec.get(), nullptr);
      HRESULT hr = ReceiveFrames();
      if (SUCCEEDED(hr) && m_placed) {
        const int64_t before = m_pending.Frames();
        hr = m_converter->Drain(m_pending);
        m_end += m_pending.Frames() - before;
      }
      m_ended = true;
      if (m_placed) m_lastEnd = m_end;
      return hr;
    }
    if (m_packet->stream_index != m_stream->index) {
      av_packet_unref(m_packet.get());
      continue;
    }
    // As the whole-track decode: a packet refused with EAGAIN is sent again once the waiting
    // frames are out; any other refusal skips it.
    const int ret = avcodec_send_packet(m_codec.get(), m_packet.get());
    HRESULT hr = ReceiveFrames();
    if (SUCCEEDED(hr) && ret == AVERROR(EAGAIN)) {
      avcodec_send_packet(m_codec.get(), m_packet.get());
      hr = ReceiveFrames();
    }
    av_packet_unref(m_packet.get());
    return hr;
  }
}

HRESULT AudioWindowReader::Read(int64_t first, int64_t count, int16_t* samples, int64_t* delivered) {
  if (first < 0 || count < 0 || delivered == nullptr || (count > 0 && samples == nullptr)) return E_INVALIDARG;
  *delivered = 0;
  if (!m_format) {
    if (HRESULT hr = Start(); FAILED(hr)) {
      m_format.reset();
      return hr;
    }
  }
  if (m_lastEnd >= 0 && first >= m_lastEnd) return count == 0 ? S_OK : kStatusAudioEnd;
  if (first < PendingStart() || (m_seekable && first > m_end + kReadOnSeconds * m_rate)) {
    if (HRESULT hr = Reposition(first); FAILED(hr)) {
      m_format.reset();
      return hr;
    }
  }
  while (*delivered < count) {
    const int64_t wanted = first + *delivered;
    if (PendingStart() < wanted) m_pending.Consume(wanted - PendingStart());
    if (m_pending.Frames() > 0) {
      const int64_t n = std::min(m_pending.Frames(), count - *delivered);
      std::memcpy(samples + *delivered * m_channels, m_pending.Data(), static_cast<size_t>(n * m_channels) * 2);
      m_pending.Consume(n);
      *delivered += n;
      continue;
    }
    if (m_ended) break;
    if (HRESULT hr = DecodeMore(); FAILED(hr)) return hr;
  }
  return *delivered > 0 || count == 0 ? S_OK : kStatusAudioEnd;
}
