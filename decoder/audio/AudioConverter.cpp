/*
 * Feeds decoded frames through one libswresample context, built at the first frame and rebuilt
 * when the input's format, rate or layout changes. Convert and Drain share Run, which asks the
 * sink for room, converts straight into it and commits the frames produced. Drain belongs after
 * the last frame, or the tail held back while changing the rate is lost.
 */
#include "decoder/audio/AudioConverter.h"

extern "C" {
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

namespace {

// The frame's layout, with an unspecified channel order taken as the default order of its count,
// which the resampler can map.
AVChannelLayout InputLayout(const AVFrame* frame) {
  // The caller owns the result and must uninit it, since a layout with a custom channel map holds
  // allocated memory.
  AVChannelLayout layout{};
  if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || av_channel_layout_copy(&layout, &frame->ch_layout) < 0) {
    av_channel_layout_default(&layout, frame->ch_layout.nb_channels);
  }
  return layout;
}

}  // namespace

HRESULT AudioConverter::Convert(const AVFrame* frame, AudioSampleSink& writer) {
  if (frame == nullptr || frame->nb_samples <= 0) return S_FALSE;
  if (!Matches(frame)) {
    // S_FALSE has to stop here too: it is not a failure code, yet it leaves no resampler for Run.
    // The next frame then fails Matches and tries Configure again.
    if (HRESULT hr = Configure(frame, writer); hr != S_OK) return hr;
  }
  return Run(frame->extended_data, frame->nb_samples, writer);
}

HRESULT AudioConverter::Drain(AudioSampleSink& writer) {
  if (!m_swr) return S_OK;
  return Run(nullptr, 0, writer);
}

bool AudioConverter::Matches(const AVFrame* frame) const {
  if (!m_swr || frame->format != m_inFormat || frame->sample_rate != m_inRate) return false;
  AVChannelLayout layout = InputLayout(frame);
  const bool same = av_channel_layout_compare(&layout, &m_inLayout) == 0;
  av_channel_layout_uninit(&layout);
  return same;
}

// Sets the resampler up for the frame's input; a resampler for an earlier input is drained first.
HRESULT AudioConverter::Configure(const AVFrame* frame, AudioSampleSink& writer) {
  if (m_swr) {
    if (HRESULT hr = Drain(writer); FAILED(hr)) return hr;
    m_swr.reset();
  }
  av_channel_layout_uninit(&m_inLayout);
  m_inLayout = InputLayout(frame);
  m_inFormat = frame->format;
  m_inRate = frame->sample_rate;

  // Same channel count: keep the layout, so that samples are only converted, never remixed.
  AVChannelLayout outLayout{};
  if (m_inLayout.nb_channels == m_channels) {
    av_channel_layout_copy(&outLayout, &m_inLayout);
  } else {
    av_channel_layout_default(&outLayout, m_channels);
  }
  SwrContext* swr = nullptr;
  int ret = swr_alloc_set_opts2(&swr, &outLayout, AV_SAMPLE_FMT_S16, m_sampleRate, &m_inLayout,
                                static_cast<AVSampleFormat>(m_inFormat), m_inRate, 0, nullptr);
  av_channel_layout_uninit(&outLayout);
  m_swr.reset(swr);
  if (ret >= 0) ret = swr_init(m_swr.get());
  if (ret < 0) {
    m_swr.reset();
    return S_FALSE;
  }
  return S_OK;
}

HRESULT AudioConverter::Run(const uint8_t* const* input, int inputFrames, AudioSampleSink& writer) {
  // An upper bound that includes samples buffered in the resampler; the real count may be smaller,
  // so Commit gets what swr_convert returns.
  const int room = swr_get_out_samples(m_swr.get(), inputFrames);
  if (room < 0) return S_FALSE;
  if (room == 0) return S_OK;
  int16_t* out = nullptr;
  if (HRESULT hr = writer.Reserve(room, &out); FAILED(hr)) return hr;
  // Interleaved output is a single plane, so the address of this one pointer serves as the plane
  // array.
  auto* outPlanes = reinterpret_cast<uint8_t*>(out);
  const int frames = swr_convert(m_swr.get(), &outPlanes, room, const_cast<const uint8_t**>(input), inputFrames);
  if (frames < 0) return S_FALSE;
  writer.Commit(frames);
  return S_OK;
}
