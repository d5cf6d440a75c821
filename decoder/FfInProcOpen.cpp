// FfInProc: opening a local media file, choosing its streams, setting up the output picture,
// and closing everything again.
#include "decoder/FfInProc.h"
#include "decoder/LocalInput.h"
#include "decoder/StreamDecoder.h"
#include "platform/SeekableFile.h"
#include "platform/SystemMemory.h"

#include <algorithm>

extern "C" {
#include <libavutil/cpu.h>
#include <libavutil/imgutils.h>
}

namespace {

// Decoded pictures that the video decoder's threads may keep between them: frame threading keeps
// about two pictures of its own per thread (measured 7-8 MB of resident memory per thread at 1080p
// 4:2:0, picture tables and thread context included), so this bounds the service's memory during
// playback with a full ring. At 1080p it allows five threads: 1080p playback through eight ring
// buffers then stays near 150 MB resident, where a sixth thread adds 7 MB, and the five decode
// about a fifth faster than four (the decoder is what playback waits for).
constexpr int64_t kDecoderPictureBudget = int64_t{32} << 20;

// FFmpeg's automatic count of decoder threads: one per core plus one, at most 16.
int AutomaticDecoderThreads() { return std::min(av_cpu_count() + 1, 16); }

// Cover art (of MP3, M4A) is a single picture stored as a video stream: no video of the file.
bool IsAttachedPicture(const AVStream* stream) { return (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0; }

// A stream whose size or pixel format the stream information could not find (no packets, or
// none decodable) cannot be laid out: the next video stream is tried.
bool HasPictureLayout(const AVStream* stream) {
  const AVCodecParameters* p = stream->codecpar;
  return p->width > 0 && p->height > 0 && p->format != AV_PIX_FMT_NONE;
}

}  // namespace

// Threads of the video decoder: FFmpeg's automatic count (one per core plus one, at most 16),
// cut to what the picture budget holds (5 at 1080p 4:2:0, every core at small sizes), and at
// least two, so that large pictures still decode in parallel. Playback and walks while decode-ahead
// runs use this count; other walks use the automatic count (UseWideDecoder).
int FfInProc::PlaybackDecoderThreads(const AVCodecParameters* p) {
  const int automatic = AutomaticDecoderThreads();
  int64_t picture = av_image_get_buffer_size(static_cast<AVPixelFormat>(p->format), p->width, p->height, 1);
  if (picture <= 0) picture = int64_t{p->width} * p->height * 3 / 2;
  const int64_t fit = picture > 0 ? kDecoderPictureBudget / (2 * picture) : automatic;
  return static_cast<int>(std::clamp<int64_t>(fit, std::min(2, automatic), automatic));
}

// Only local files (OpenLocalInput): "http://...", "pipe:0" or "concat:..." name files that do
// not exist, and a FIFO, socket, character device or folder is refused at once with
// ERROR_BAD_FILE_TYPE, so that the host learns why.
HRESULT FfInProc::Open(const char* path) {
  if (m_format != nullptr || IsDecodeAheadRunning()) Close();
  HRESULT result = E_FAIL;
  if (OpenLocalInput(path, &m_format) == kNotSeekableInputError) result = platform::kNotSeekableFileStatus;
  if (m_format != nullptr && m_format->iformat != nullptr && (m_format->iformat->flags & AVFMT_NOFILE) == 0) {
    SetName(path);
    if (avformat_find_stream_info(m_format.get(), nullptr) >= 0) {
      bool videoSeen = false;
      for (unsigned i = 0; i < m_format->nb_streams; ++i) {
        AVStream* stream = m_format->streams[i];
        const AVMediaType type = stream->codecpar->codec_type;
        if (m_videoStream == nullptr && type == AVMEDIA_TYPE_VIDEO && !IsAttachedPicture(stream)) {
          videoSeen = true;
          if (HasPictureLayout(stream) &&
              OpenStreamDecoder(stream, m_videoThreads > 0 ? m_videoThreads : PlaybackDecoderThreads(stream->codecpar), &m_videoCodec) >= 0) {
            m_videoStream = stream;
          }
        }
        if (m_audioStream == nullptr && type == AVMEDIA_TYPE_AUDIO) {
          if (OpenStreamDecoder(stream, 0, &m_audioCodec) >= 0) m_audioStream = stream;
        }
      }
      if (m_videoStream != nullptr) {
        const HRESULT opened = SetUpVideoOutput();
        // The decoders of the stream information and the scans of the file are gone by now.
        platform::ReturnFreeMemory();
        return opened;
      }
      if (m_audioStream != nullptr && !videoSeen) return S_FALSE;
    }
  }
  Close();
  return result;
}

// A walk from a key frame decodes faster on every core, while playback with a full ring has to
// keep the decoder's pictures within the budget: the context is replaced by a fresh one when the
// need changes, the old one and the pictures of its threads go at once, and the position is
// forgotten, so the caller repositions. S_FALSE when nothing changes (the counts are the same at
// small sizes or on few cores), E_FAIL when the new context does not open (the old one stays).
HRESULT FfInProc::UseWideDecoder(bool wide) {
  if (m_videoStream == nullptr || m_videoCodec == nullptr || wide == m_wideDecoder) return S_FALSE;
  int threads = wide ? AutomaticDecoderThreads() : PlaybackDecoderThreads(m_videoStream->codecpar);
  if (m_videoThreads > 0) threads = m_videoThreads;  // one count set for both
  if (threads == m_videoCodec->thread_count) {
    m_wideDecoder = wide;
    return S_FALSE;
  }
  AVCodecContextPtr codec;
  if (OpenStreamDecoder(m_videoStream, threads, &codec) < 0) return E_FAIL;
  ForgetPosition();
  m_videoCodec = std::move(codec);
  platform::ReturnFreeMemory();  // the old context's pictures and thread contexts
  m_wideDecoder = wide;
  m_mustReposition = true;
  return S_OK;
}

// The output buffer holds one frame in the output layout; the converter writes into it.
HRESULT FfInProc::SetUpVideoOutput() {
  m_width = m_videoCodec->width;
  m_height = m_videoCodec->height;
  m_sourceFormat = m_videoCodec->pix_fmt;
  m_nonReference.Configure(m_videoStream->codecpar);
  m_packet.reset(av_packet_alloc());
  m_decoded.reset(av_frame_alloc());
  m_ahead.reset(av_frame_alloc());
  if (m_packet == nullptr || m_decoded == nullptr || m_ahead == nullptr) return E_FAIL;
  if (m_converter.Configure(m_width, m_height, m_sourceFormat) < 0) return E_FAIL;  // no picture to lay out
  m_outputBuffer.reset(av_buffer_alloc(FrameSize()));
  if (m_outputBuffer == nullptr) return E_FAIL;
  FindFirstPicture();
  // The scalers are made for the first picture, when there is one.
  const AVPixelFormat format = m_havePicture ? static_cast<AVPixelFormat>(m_decoded->format) : m_sourceFormat;
  const AVColorRange range = m_havePicture ? FrameConverter::RangeOf(*m_decoded) : AVCOL_RANGE_UNSPECIFIED;
  if (m_converter.Prepare(format, range) < 0) return E_POINTER;
  return NumberFrames();
}

// The index reads the whole file once: a choice of the host, made with SetFrameNumbering.
HRESULT FfInProc::NumberFrames() {
  m_byPicture = false;
  if (m_numbering == AvFrameNumbering::ByPicture) {
    if (SUCCEEDED(m_index.Build(GetName(), m_videoStream))) {
      m_index.MoveFirstTo(m_firstPts);
      m_byPicture = true;
      m_frameCount = m_index.Count();
      return S_OK;
    }
  }
  m_frameCount = CountFrames();
  return m_numbering == AvFrameNumbering::ByPicture ? kStatusNumberedByTime : S_OK;
}

// Frame 0 is the first picture. Its timestamp is the stream's start in most containers, but not
// always (MPEG-4 part 2 with B-frames in AVI starts one frame later), so the first picture is
// decoded once here; it stays decoded for a request of frame 0. Without one, the start is
// the stream's start time.
void FfInProc::FindFirstPicture() {
  m_firstPts = m_videoStream->start_time;
  if (NextPicture() == S_OK && m_lastPts != AV_NOPTS_VALUE) {
    m_firstPts = m_lastPts;
  } else {
    m_mustReposition = true;
  }
}

HRESULT FfInProc::Close() {
  if (IsDecodeAheadRunning()) StopDecodeAhead();
  ReleaseOutputHandOut();
  m_packet.reset();
  m_outputBuffer.reset();
  m_decoded.reset();
  m_ahead.reset();
  m_converter.Reset();
  m_videoCodec.reset();
  m_wideDecoder = false;
  m_videoStream = nullptr;
  m_nonReference.Reset();
  m_audioCodec.reset();
  m_audioStream = nullptr;
  if (m_format != nullptr) {
    m_format.reset();
    SetName("");
  }
  m_width = 0;
  m_height = 0;
  m_sourceFormat = AV_PIX_FMT_NONE;
  ForgetPosition();
  m_mustReposition = false;
  m_outputFrame = -1;
  m_firstPts = AV_NOPTS_VALUE;
  m_frameCount = 0;
  m_byPicture = false;
  m_index.Clear();
  SetFrameIndex(-1);
  platform::ReturnFreeMemory();  // an idle service holds no pictures' worth of free memory
  return S_OK;
}
