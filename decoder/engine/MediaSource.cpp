#include "decoder/engine/MediaSource.h"

#include "decoder/support/LocalInput.h"
#include "decoder/support/StreamDecoder.h"
#include "platform/SeekableFile.h"
#include "platform/SystemMemory.h"

extern "C" {
#include <libavutil/error.h>
}

namespace {

// Cover art (of MP3, M4A) is a single picture stored as a video stream: no video of the file.
bool IsAttachedPicture(const AVStream* stream) { return (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0; }

// A stream whose size or pixel format the stream information could not find (no packets, or
// none decodable) cannot be laid out: the next video stream is tried.
bool HasPictureLayout(const AVStream* stream) {
  const AVCodecParameters* p = stream->codecpar;
  return p->width > 0 && p->height > 0 && p->format != AV_PIX_FMT_NONE;
}

// A demuxer that indexes every picture as it reads the header (MP4) and cannot hold that index
// leaves the stream without index entries and so without packets: it opens as empty. When the
// container counts more pictures than such an index of them could take of the memory available,
// that is why no picture came.
bool IndexBeyondMemory(const AVStream& stream) {
  if (stream.nb_frames <= 0 || avformat_index_get_entries_count(&stream) > 0) return false;
  const uint64_t available = platform::AvailableMemoryBytes();
  return available != 0 && static_cast<uint64_t>(stream.nb_frames) * sizeof(AVIndexEntry) > available;
}

}  // namespace

// "http://...", "pipe:0" or "concat:..." name files that do not exist, and a FIFO, socket,
// character device or folder is refused at once with ERROR_BAD_FILE_TYPE, so that the host
// learns why. The path is checked and its file held first; the demuxer reads that file.
HRESULT MediaSource::Open(const char* path, const SourceSettings& settings, std::atomic<int>* repositions) {
  const HRESULT held = file.Open(path);
  if (held == platform::kNotSeekableFileStatus) return held;
  if (FAILED(held)) return E_FAIL;
  const int opened = file.OpenDemuxer(&format);
  if (opened == kNotSeekableInputError) return platform::kNotSeekableFileStatus;
  if (opened == AVERROR(ENOMEM)) return E_OUTOFMEMORY;
  if (format == nullptr || format->iformat == nullptr || (format->iformat->flags & AVFMT_NOFILE) != 0) return E_FAIL;
  const int found = avformat_find_stream_info(format.get(), nullptr);
  if (found == AVERROR(ENOMEM)) return E_OUTOFMEMORY;
  if (found < 0) return E_FAIL;
  bool videoSeen = false;
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    AVStream* stream = format->streams[i];
    const AVMediaType type = stream->codecpar->codec_type;
    if (video == nullptr && type == AVMEDIA_TYPE_VIDEO && !IsAttachedPicture(stream)) {
      videoSeen = true;
      const int threads = settings.videoThreads > 0 ? settings.videoThreads
                                                    : VideoWalker::PlaybackDecoderThreads(stream->codecpar);
      AVCodecContextPtr codec;
      if (HasPictureLayout(stream) && OpenStreamDecoder(stream, threads, &codec) >= 0) {
        // Numbered from the stream's start until the first picture is known, so that a source kept
        // after a failed set-up still answers its rate.
        numbering.Start(stream, stream->start_time);
        video = std::make_unique<VideoWalker>(format.get(), stream, std::move(codec), settings.videoThreads, &numbering,
                                              repositions);
      }
    }
    if (!audio.IsOpen() && type == AVMEDIA_TYPE_AUDIO) (void)audio.Open(stream);
  }
  if (video != nullptr) return SetUpVideoOutput(settings);
  // A file whose video cannot be decoded is not opened for its audio.
  return audio.IsOpen() && !videoSeen ? S_FALSE : E_FAIL;
}

// The output buffer holds one frame in the output layout; the converter writes into it.
HRESULT MediaSource::SetUpVideoOutput(const SourceSettings& settings) {
  const AVCodecContext& codec = video->Codec();
  const AVPixelFormat sourceFormat = codec.pix_fmt;
  if (video->Prepare() < 0) return E_FAIL;
  converter.SetThreadCount(settings.scalerThreads);
  OutputChoice choice;
  choice.layout = settings.layout;
  choice.width = settings.outputWidth;
  choice.height = settings.outputHeight;
  choice.fast = settings.fastConversion;
  choice.turn = settings.display ? TurnOfStream(video->Stream()) : PictureTurn::None;
  if (converter.Configure(codec.width, codec.height, sourceFormat, choice) < 0) return E_FAIL;  // no picture to lay out
  width = converter.Width();
  height = converter.Height();
  outputBuffer.reset(av_buffer_alloc(converter.FrameSize()));
  if (outputBuffer == nullptr) return E_OUTOFMEMORY;
  numbering.Start(&video->Stream(), video->FindFirstPicture());
  if (!video->HasPicture() && IndexBeyondMemory(video->Stream())) return E_OUTOFMEMORY;
  // The scalers are made for the first picture, when there is one.
  const bool first = video->HasPicture();
  const AVPixelFormat format = first ? static_cast<AVPixelFormat>(video->Picture().format) : sourceFormat;
  const AVColorRange range = first ? FrameConverter::RangeOf(video->Picture()) : AVCOL_RANGE_UNSPECIFIED;
  const HRESULT prepared = converter.Prepare(format, range);
  if (prepared < 0) return prepared;
  return numbering.Number(file, this->format.get(), settings.numbering);
}
