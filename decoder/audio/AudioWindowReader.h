// AudioWindowReader: any run of sample frames of an audio stream, as the whole-track decode numbers
// them (the first decoded sample frame is 0), decoded without holding the track: it reads on
// from where the last window ended, or seeks before the run's start by a pre-roll, places the
// landing by its time and trims. Codecs that do not decode the same after a seek (AAC, AC-3,
// ...) are read on from the beginning instead, so that every window is the whole-track decode's.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "decoder/audio/AudioConverter.h"
#include "decoder/audio/AudioSampleSink.h"
#include "decoder/audio/AudioTrack.h"
#include "decoder/support/FfmpegPtr.h"
#include "platform/Status.h"

class AudioWindowReader {
 public:
  // Nothing is opened until the first Read; `reading` names the held file and the stream.
  explicit AudioWindowReader(const AudioTrack::Reading& reading);
  ~AudioWindowReader();
  AudioWindowReader(const AudioWindowReader&) = delete;
  AudioWindowReader& operator=(const AudioWindowReader&) = delete;

  // Copies sample frames first .. first + count - 1 (as far as the stream goes) to `samples`
  // (room for count x channels interleaved 16-bit samples) and sets *delivered. S_OK with at least
  // one frame; kStatusAudioEnd when `first` lies at or past the last frame; E_INVALIDARG for a
  // negative first or count; E_FAIL when the file no longer holds the stream or cannot be decoded.
  [[nodiscard]] HRESULT Read(int64_t first, int64_t count, int16_t* samples, int64_t* delivered);

 private:
  // The converted samples not yet delivered: of the frames PendingStart() .. m_end - 1.
  class Pending : public AudioSampleSink {
   public:
    explicit Pending(int channels) : m_channels(channels) {}
    HRESULT Reserve(int frames, int16_t** samples) override;
    void Commit(int frames) override;
    int64_t Frames() const { return m_frames - m_used; }
    const int16_t* Data() const { return m_samples.data() + m_used * m_channels; }
    void Consume(int64_t frames);
    void Clear();

   private:
    std::vector<int16_t> m_samples;
    int64_t m_frames = 0;  // frames held, delivered ones included
    int64_t m_used = 0;    // frames delivered or dropped
    int m_channels;
  };

  HRESULT Start();
  HRESULT Reposition(int64_t target);
  // Seeks the demuxer before sample frame `at`; the next decoded frame is placed by its time.
  HRESULT SeekBefore(int64_t at);
  // Reads and decodes one more packet of the stream (at the end: drains the decoder).
  HRESULT DecodeMore();
  HRESULT ReceiveFrames();
  int64_t PendingStart() const { return m_end - m_pending.Frames(); }

  AudioTrack::Reading m_reading;
  int m_channels;
  int m_rate;
  AVFormatContextPtr m_format;
  AVStream* m_stream = nullptr;
  AVCodecContextPtr m_codec;
  AVPacketPtr m_packet;
  AVFramePtr m_frame;
  std::unique_ptr<AudioConverter> m_converter;
  Pending m_pending;
  int64_t m_end = 0;             // the sample frame after the last one converted
  bool m_placed = true;          // m_end is known; false after a seek until a frame's time places it
  bool m_ended = false;          // the decoder has been drained at the end of the stream
  int64_t m_origin = 0;          // the time of sample frame 0, in the stream's time base
  bool m_seekable = false;       // sample frame 0 had a time: seeks can be placed
  int64_t m_lastEnd = -1;        // the sample frame after the last one, once decoding has reached it
  int64_t m_preroll = 1;         // frames decoded before a window after a seek, so that it is exact
};
