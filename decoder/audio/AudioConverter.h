// Converts decoded audio frames of any sample format and layout to interleaved signed 16-bit
// samples at a fixed rate and channel count, straight into an audio block or a window's samples
// (libswresample).
#pragma once

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
}

#include "decoder/audio/AudioSampleSink.h"
#include "decoder/support/FfmpegPtr.h"
#include "platform/Status.h"

class AudioConverter {
 public:
  AudioConverter(int channels, int sampleRate) : m_channels(channels), m_sampleRate(sampleRate) {}
  ~AudioConverter() { av_channel_layout_uninit(&m_inLayout); }
  AudioConverter(const AudioConverter&) = delete;
  AudioConverter& operator=(const AudioConverter&) = delete;

  // Appends the frame's samples to the sink. The sink's failure (E_FAIL, E_AUDIO_TOO_LARGE) when it cannot
  // take them (reading must end); S_FALSE when the resampler refuses this frame (it is skipped).
  [[nodiscard]] HRESULT Convert(const AVFrame* frame, AudioSampleSink& writer);

  // Appends what the resampler still holds back (only when it changes the rate); as Convert.
  [[nodiscard]] HRESULT Drain(AudioSampleSink& writer);

 private:
  bool Matches(const AVFrame* frame) const;
  HRESULT Configure(const AVFrame* frame, AudioSampleSink& writer);
  HRESULT Run(const uint8_t* const* input, int inputFrames, AudioSampleSink& writer);

  const int m_channels;
  const int m_sampleRate;
  SwrContextPtr m_swr;
  // The input the resampler is set up for.
  int m_inFormat = -1;
  int m_inRate = 0;
  AVChannelLayout m_inLayout{};
};
