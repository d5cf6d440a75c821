// FfInProc: opening a local media file, choosing its streams, setting up the output picture,
// and closing everything again.
#include "decoder/FfInProc.h"
#include "decoder/LocalInput.h"
#include "decoder/StreamDecoder.h"

extern "C" {
#include <libavutil/cpu.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

namespace {

// The source formats whose pictures carry alpha; they are delivered as BGRA.
bool HasAlpha(AVPixelFormat format) {
  return format == AV_PIX_FMT_ARGB || format == AV_PIX_FMT_RGBA || format == AV_PIX_FMT_ABGR ||
         format == AV_PIX_FMT_BGRA || format == AV_PIX_FMT_YUVA420P;
}

// Scaler threads: one per core (two beat the automatic count on two cores), at most 16, and no
// more than one per 16 rows so that small pictures are not cut into slivers.
int ScalerThreads(int height) {
  int threads = av_cpu_count();
  if (threads > 16) threads = 16;
  if (threads > height / 16) threads = height / 16;
  return threads < 1 ? 1 : threads;
}

}  // namespace

// Only local files (OpenLocalInput): "http://...", "pipe:0" or "concat:..." name files that do
// not exist.
HRESULT FfInProc::Open(const char* path) {
  if (m_format != nullptr || IsDecodeAheadRunning()) Close();
  HRESULT result = E_FAIL;
  OpenLocalInput(path, &m_format);
  if (m_format != nullptr && m_format->iformat != nullptr && (m_format->iformat->flags & AVFMT_NOFILE) == 0) {
    SetName(path);
    if (avformat_find_stream_info(m_format.get(), nullptr) >= 0) {
      bool videoSeen = false;
      for (unsigned i = 0; i < m_format->nb_streams; ++i) {
        AVStream* stream = m_format->streams[i];
        const AVMediaType type = stream->codecpar->codec_type;
        if (m_videoStream == nullptr && type == AVMEDIA_TYPE_VIDEO) {
          videoSeen = true;
          if (OpenStreamDecoder(stream, 0, &m_videoCodec) >= 0) m_videoStream = stream;
        }
        if (m_audioStream == nullptr && type == AVMEDIA_TYPE_AUDIO) {
          if (OpenStreamDecoder(stream, 0, &m_audioCodec) >= 0) m_audioStream = stream;
        }
      }
      if (m_videoStream != nullptr) return SetUpVideoOutput();
      if (m_audioStream != nullptr && !videoSeen) return S_FALSE;
    }
  }
  Close();
  return result;
}

HRESULT FfInProc::MakeScaler(AVPixelFormat sourceFormat) {
  m_scaler.reset();
  SwsContextPtr scaler(sws_alloc_context());
  if (scaler == nullptr) return E_POINTER;
  SwsContext* s = scaler.get();
  if (av_opt_set_int(s, "srcw", m_width, 0) < 0 || av_opt_set_int(s, "srch", m_height, 0) < 0 ||
      av_opt_set_int(s, "src_format", sourceFormat, 0) < 0 || av_opt_set_int(s, "dstw", m_width, 0) < 0 ||
      av_opt_set_int(s, "dsth", m_height, 0) < 0 || av_opt_set_int(s, "dst_format", m_outputFormat, 0) < 0 ||
      av_opt_set_int(s, "sws_flags", SWS_BICUBIC | SWS_ACCURATE_RND, 0) < 0 ||
      av_opt_set_int(s, "threads", ScalerThreads(m_height), 0) < 0 || sws_init_context(s, nullptr, nullptr) < 0) {
    return E_POINTER;
  }
  m_scaler = std::move(scaler);
  m_scalerFormat = sourceFormat;
  return S_OK;
}

// The output picture's planes point into the output buffer, rows at the padded stride. The
// picture also holds a reference to the buffer, so that the scaler writes into it in place.
HRESULT FfInProc::SetUpVideoOutput() {
  m_width = m_videoCodec->width;
  m_height = m_videoCodec->height;
  m_sourceFormat = m_videoCodec->pix_fmt;
  m_packet.reset(av_packet_alloc());
  m_decoded.reset(av_frame_alloc());
  m_ahead.reset(av_frame_alloc());
  m_output.reset(av_frame_alloc());
  if (m_packet == nullptr || m_decoded == nullptr || m_ahead == nullptr || m_output == nullptr) return E_FAIL;
  m_outputFormat = HasAlpha(m_sourceFormat) ? AV_PIX_FMT_BGRA : AV_PIX_FMT_BGR24;
  const int size = FrameSize();
  if (size <= 0 || m_width <= 0 || m_height <= 0) return E_FAIL;  // no picture to lay out
  const int stride = size / m_height;
  m_outputBuffer.reset(av_buffer_alloc(size));
  if (m_outputBuffer == nullptr) return E_FAIL;
  m_output->buf[0] = av_buffer_ref(m_outputBuffer.get());
  if (m_output->buf[0] == nullptr) return E_FAIL;
  const int filled = av_image_fill_arrays(m_output->data, m_output->linesize, m_outputBuffer->data,
                                          m_outputFormat, m_width, m_height, 1);
  if (m_output->linesize[0] < stride) m_output->linesize[0] = stride;
  m_output->width = m_width;
  m_output->height = m_height;
  m_output->format = m_outputFormat;
  if (m_scaler == nullptr && MakeScaler(m_sourceFormat) < 0) return E_POINTER;
  if (filled < 0) return E_FAIL;
  FindFirstPicture();
  m_frameCount = CountFrames();
  return S_OK;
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
  m_output.reset();
  m_outputBuffer.reset();
  m_decoded.reset();
  m_ahead.reset();
  m_scaler.reset();
  m_videoCodec.reset();
  m_videoStream = nullptr;
  m_audioCodec.reset();
  m_audioStream = nullptr;
  if (m_format != nullptr) {
    m_format.reset();
    SetName("");
  }
  m_width = 0;
  m_height = 0;
  m_sourceFormat = AV_PIX_FMT_NONE;
  m_outputFormat = AV_PIX_FMT_NONE;
  m_scalerFormat = AV_PIX_FMT_NONE;
  ForgetPosition();
  m_mustReposition = false;
  m_firstPts = AV_NOPTS_VALUE;
  m_frameCount = 0;
  SetFrameIndex(-1);
  return S_OK;
}
