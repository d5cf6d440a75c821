#include "decoder/audio/AudioTrack.h"

#include <cstdint>
#include <limits>

#include "decoder/support/StreamDecoder.h"

bool AudioTrack::Open(AVStream* stream) {
  if (OpenStreamDecoder(stream, 0, &m_codec) < 0) return false;
  m_stream = stream;
  return true;
}

HRESULT AudioTrack::GetChannels(int* out) const {
  if (!IsOpen()) return kStatusNoStream;
  if (out == nullptr) return E_POINTER;
  *out = m_codec->ch_layout.nb_channels;
  return S_OK;
}

HRESULT AudioTrack::GetSampleRate(int* out) const {
  if (!IsOpen()) return kStatusNoStream;
  if (out == nullptr) return E_POINTER;
  *out = m_codec->sample_rate;
  return S_OK;
}

// A duration the answer cannot hold (a header that lies about the length, as a FLAC's may, or
// more than 2^31 ticks) is refused rather than cut to another number; an unknown one is 0.
HRESULT AudioTrack::GetDuration(int* out) const {
  if (m_stream == nullptr) return kStatusNoStream;
  if (out == nullptr) return E_POINTER;
  const int64_t duration = m_stream->duration;
  if (duration != AV_NOPTS_VALUE && (duration < 0 || duration > std::numeric_limits<int32_t>::max())) {
    return E_AUDIO_TOO_LARGE;
  }
  *out = duration == AV_NOPTS_VALUE ? 0 : static_cast<int>(duration);
  return S_OK;
}

AudioTrack::Reading AudioTrack::Describe(const SourceFile& source, const AVFormatContext* format) const {
  Reading reading;
  if (!IsOpen()) return reading;
  reading.source = &source;
  reading.codec = m_stream->codecpar->codec_id;
  reading.block.streamIndex = m_stream->index;
  reading.block.channels = m_codec->ch_layout.nb_channels;
  reading.block.sampleRate = m_codec->sample_rate;
  reading.block.expectedFrames = AudioStreamFrames(format, m_stream, reading.block.sampleRate);
  return reading;
}

// The video demuxer and decoder are never moved for the audio, so frames stay exact with or
// without index entries, and a running decode-ahead thread is neither stopped nor waited for.
HRESULT AudioTrack::ReadWhole(const Reading& reading, PageBlock* block) {
  AVFormatContextPtr format;
  if (FAILED(reading.OpenDemuxer(&format))) return E_FAIL;
  return DecodeAudioStream(format.get(), reading.block, block);
}

HRESULT AudioTrack::Reading::OpenDemuxer(AVFormatContextPtr* format) const {
  format->reset();
  if (codec == AV_CODEC_ID_NONE || source == nullptr || block.streamIndex < 0) return E_FAIL;
  if (source->OpenDemuxer(format) < 0 || avformat_find_stream_info(format->get(), nullptr) < 0 ||
      block.streamIndex >= static_cast<int>((*format)->nb_streams) ||
      (*format)->streams[block.streamIndex]->codecpar->codec_id != codec) {
    format->reset();
    return E_FAIL;
  }
  return S_OK;
}
