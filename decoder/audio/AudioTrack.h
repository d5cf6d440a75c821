// AudioTrack: the audio stream chosen in an open container, its decoder, and the reading of the
// whole stream into one audio block.
#pragma once

#include "decoder/audio/AudioStreamDecoder.h"
#include "decoder/support/FfmpegPtr.h"
#include "decoder/support/SourceFile.h"
#include "platform/Status.h"
#include "protocol/AvProtocol.h"

class AudioTrack {
 public:
  // What a reading of the whole stream needs, copied from the open source so that the reading
  // shares nothing with the video while it runs.
  struct Reading {
    const SourceFile* source = nullptr;  // the open source's file, which outlives the reading
    AVCodecID codec = AV_CODEC_ID_NONE;
    AudioBlockFormat block;

    // Opens a demuxer of its own on the held file, with the stream's information: S_OK, E_FAIL
    // without audio or when the file no longer holds the stream (*format is then empty).
    [[nodiscard]] HRESULT OpenDemuxer(AVFormatContextPtr* format) const;
  };

  // Takes `stream` of `format` when its decoder opens; false (nothing kept) otherwise.
  bool Open(AVStream* stream);
  bool IsOpen() const { return m_stream != nullptr && m_codec != nullptr; }
  // The stream taken; null without one.
  const AVStream* Stream() const { return m_stream; }

  // The getters answer kStatusNoStream without an audio stream, E_POINTER without an output;
  // *out unchanged then. GetDuration answers E_AUDIO_TOO_LARGE for a duration that is negative or
  // does not fit in 32 bits, 0 for an unknown one.
  [[nodiscard]] HRESULT GetChannels(int* out) const;
  [[nodiscard]] HRESULT GetSampleRate(int* out) const;
  [[nodiscard]] HRESULT GetDuration(int* out) const;

  // The reading of the stream of `format`, opened on `source`; codec NONE without audio.
  Reading Describe(const SourceFile& source, const AVFormatContext* format) const;
  // Decodes the whole stream into a new block, on a demuxer and a decoder of its own opened on
  // the same file (the held one, whatever its path names now), from its beginning: S_OK, E_FAIL
  // when the file no longer holds the stream or as DecodeAudioStream. `*block` is set only on
  // success.
  [[nodiscard]] static HRESULT ReadWhole(const Reading& reading, PageBlock* block);

 private:
  AVStream* m_stream = nullptr;
  AVCodecContextPtr m_codec;
};
