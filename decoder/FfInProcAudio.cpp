// FfInProc: the whole audio stream of the open source as one block of 16-bit samples.
#include <string>

#include "decoder/AudioStreamDecoder.h"
#include "decoder/FfInProc.h"
#include "decoder/LocalInput.h"
#include "decoder/ServiceLock.h"

// The audio is read through a demuxer and a decoder of its own, opened on the same file: it
// starts at the beginning of the file whatever the video position, the video demuxer and decoder
// are never moved (so frames stay exact, with or without index entries), and a running
// decode-ahead thread shares nothing with it but the stream description, which is copied under
// the service lock. ReadAudio therefore neither stops nor waits for decode-ahead.
HRESULT FfInProc::ReadAudio(VARIANT* result) {
  if (result == nullptr) return E_POINTER;
  bool openedHere = false;
  if (m_format == nullptr) {
    const std::string name = GetName();  // Open replaces the name it is given
    const HRESULT opened = Open(name.c_str());
    if (FAILED(opened)) return opened;
    openedHere = true;
  }

  HRESULT status = E_FAIL;
  std::string path;
  AudioBlockFormat blockFormat;
  AVCodecID codecId = AV_CODEC_ID_NONE;
  {
    ServiceLock lock(*this);
    if (m_audioStream != nullptr && m_audioCodec != nullptr) {
      path = GetName();
      codecId = m_audioStream->codecpar->codec_id;
      blockFormat.streamIndex = m_audioStream->index;
      blockFormat.channels = m_audioCodec->ch_layout.nb_channels;
      blockFormat.sampleRate = m_audioCodec->sample_rate;
      blockFormat.expectedFrames = AudioStreamFrames(m_format.get(), m_audioStream, blockFormat.sampleRate);
    }
  }

  AVFormatContextPtr format;
  if (codecId != AV_CODEC_ID_NONE && OpenLocalInput(path.c_str(), &format) >= 0 &&
      avformat_find_stream_info(format.get(), nullptr) >= 0 &&
      blockFormat.streamIndex < static_cast<int>(format->nb_streams) &&
      format->streams[blockFormat.streamIndex]->codecpar->codec_id == codecId) {
    PageBlock block;
    status = DecodeAudioStream(format.get(), blockFormat, &block);
    if (SUCCEEDED(status)) {
      VariantClear(result);
      result->vt = VT_BYREF | VT_I2;
      result->piVal = static_cast<int16_t*>(block.release());
      status = S_OK;
    }
  }
  format.reset();

  if (openedHere) Close();
  return status;
}
