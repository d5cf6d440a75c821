// FrameConverter: the scalers, the bands of rows they convert, and the colour details.
#include "decoder/convert/FrameConverter.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "protocol/AvProtocol.h"

extern "C" {
#include <libavutil/cpu.h>
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

namespace {

// How far past the end of a row the scaler may store. FFmpeg 5.1's vector writers of packed RGB
// (4:2:0 and 4:2:2 sources, even widths) store 8 pixels at a time, so a row whose width is not a
// multiple of 8 gets up to 6 pixels (24 bytes) beyond its end, into the next row; only the
// picture's last two rows are written pixel by pixel. Room for four times that is kept.
constexpr int kSpillBytes = 128;

// Rows per thread at least, so that small pictures are not cut into slivers.
constexpr int kRowsPerThread = 16;

void NoFree(void*, uint8_t*) {}

// A reference to memory the caller owns, so that the scaler writes into it in place.
AVBufferRef* BorrowedBuffer(uint8_t* data, size_t size) {
  return av_buffer_create(data, size, &NoFree, nullptr, 0);
}

int AlignUp(int value, int alignment) { return (value + alignment - 1) / alignment * alignment; }

}  // namespace

AVPixelFormat FrameConverter::OutputFormatOf(AVPixelFormat source) {
  const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(source);
  if (descriptor == nullptr) return AV_PIX_FMT_NONE;
  return (descriptor->flags & AV_PIX_FMT_FLAG_ALPHA) != 0 ? AV_PIX_FMT_BGRA : AV_PIX_FMT_BGR24;
}

int FrameConverter::StrideOf(AVPixelFormat output, int width) {
  if (width <= 0 || output == AV_PIX_FMT_NONE) return 0;
  const int bytes = av_image_get_linesize(output, width, 0);
  if (bytes <= 0 || bytes > INT_MAX - 3) return 0;
  return PaddedRowBytes(bytes);
}

HRESULT FrameConverter::Configure(int width, int height, AVPixelFormat sourceFormat) {
  Reset();
  const AVPixelFormat output = OutputFormatOf(sourceFormat);
  const int stride = StrideOf(output, width);
  if (height <= 0 || stride <= 0 || static_cast<int64_t>(stride) * height > INT_MAX) return E_INVALIDARG;
  m_width = width;
  m_height = height;
  m_stride = stride;
  m_outputFormat = output;
  return S_OK;
}

HRESULT FrameConverter::Prepare(AVPixelFormat format, AVColorRange range) {
  if (m_outputFormat == AV_PIX_FMT_NONE) return E_FAIL;
  if (range != AVCOL_RANGE_UNSPECIFIED) m_pictureRange = range;
  return MakeScalers(format, m_pictureRange, m_stride, m_width, m_height);
}

void FrameConverter::Reset() {
  m_bands.clear();
  m_scalerFormat = AV_PIX_FMT_NONE;
  m_scalerWidth = 0;
  m_scalerHeight = 0;
  m_scalerRange = AVCOL_RANGE_UNSPECIFIED;
  m_bandStride = 0;
  m_pictureRange = AVCOL_RANGE_UNSPECIFIED;
  m_appliedMatrix = -1;
  m_appliedFullRange = -1;
  m_width = 0;
  m_height = 0;
  m_stride = 0;
  m_outputFormat = AV_PIX_FMT_NONE;
}

HRESULT FrameConverter::Follow(const FrameConverter& model) {
  if (model.m_outputFormat == AV_PIX_FMT_NONE) return E_INVALIDARG;
  if (model.m_width == m_width && model.m_height == m_height && model.m_outputFormat == m_outputFormat) return S_OK;
  // The output format of the model's output format is that format itself.
  return Configure(model.m_width, model.m_height, model.m_outputFormat);
}

AVColorRange FrameConverter::NoteRange(const AVFrame& picture) {
  if (const AVColorRange range = RangeOf(picture); range != AVCOL_RANGE_UNSPECIFIED) m_pictureRange = range;
  return m_pictureRange;
}

// Another count makes the scalers again at the next picture; the count is not asked for per picture.
void FrameConverter::SetThreadCount(int threads) {
  const int setting = std::clamp(threads, 0, kMaxThreads);
  if (setting != m_threadSetting) m_bands.clear();
  m_threadSetting = setting;
}

int FrameConverter::BitsPerPixel() const {
  if (m_outputFormat == AV_PIX_FMT_NONE) return 0;
  return m_outputFormat == AV_PIX_FMT_BGRA ? 32 : 24;
}

// Automatic: one per core (two beat FFmpeg's own count on two cores), at most kMaxAutomaticThreads.
int FrameConverter::EffectiveThreads() const {
  int threads = m_threadSetting;
  if (threads == 0) {
    threads = std::min(av_cpu_count(), kMaxAutomaticThreads);
    threads = std::min(threads, m_height / kRowsPerThread);
  }
  return std::max(threads, 1);
}

// Each band's scaler converts the whole picture's geometry but only its own rows of the output,
// whatever the source's size (the scaler reads the source rows each output row needs). Bands
// start at multiples of the scaler's row alignment. The last rows of every band go through a
// spill buffer of the band's own, with room for the scaler's stores past a row's end, and are
// copied into the destination from there: a store past the end of a band's last row would
// otherwise land in the first row of the next band, which another thread may already have written.
HRESULT FrameConverter::MakeScalers(AVPixelFormat format, AVColorRange range, int stride, int sourceWidth,
                                    int sourceHeight) {
  m_bands.clear();
  m_appliedMatrix = -1;
  m_appliedFullRange = -1;
  const int threads = EffectiveThreads();
  auto makeScaler = [&]() -> SwsContextPtr {
    SwsContextPtr scaler(sws_alloc_context());
    SwsContext* s = scaler.get();
    if (s == nullptr) return nullptr;
    if (av_opt_set_int(s, "srcw", sourceWidth, 0) < 0 || av_opt_set_int(s, "srch", sourceHeight, 0) < 0 ||
        av_opt_set_int(s, "src_format", format, 0) < 0 || av_opt_set_int(s, "dstw", m_width, 0) < 0 ||
        av_opt_set_int(s, "dsth", m_height, 0) < 0 || av_opt_set_int(s, "dst_format", m_outputFormat, 0) < 0 ||
        av_opt_set_int(s, "sws_flags", SWS_BICUBIC | SWS_ACCURATE_RND, 0) < 0 ||
        av_opt_set_int(s, "threads", 1, 0) < 0) {
      return nullptr;
    }
    // As the tool does: a range the pictures stated is the scaler's source range from the start.
    if (range != AVCOL_RANGE_UNSPECIFIED && av_opt_set_int(s, "src_range", range == AVCOL_RANGE_JPEG, 0) < 0) {
      return nullptr;
    }
    if (sws_init_context(s, nullptr, nullptr) < 0) return nullptr;
    return scaler;
  };

  SwsContextPtr first = makeScaler();
  if (first == nullptr) return E_OUTOFMEMORY;
  const int alignment = std::max<int>(1, static_cast<int>(sws_receive_slice_alignment(first.get())));
  int rowsPerBand = AlignUp((m_height + threads - 1) / threads, alignment);
  // Rows through the spill buffer: enough to hold the stores past a row's end.
  int tail = AlignUp((kSpillBytes + stride - 1) / stride, alignment);
  // A height the alignment does not divide can only be converted in one piece, as a whole.
  if (m_height % alignment != 0) {
    rowsPerBand = m_height;
    tail = 0;
  }
  const int count = (m_height + rowsPerBand - 1) / rowsPerBand;
  m_bands.resize(count);
  for (int i = 0; i < count; ++i) {
    Band& band = m_bands[i];
    band.scaler = i == 0 ? std::move(first) : makeScaler();
    if (band.scaler == nullptr) {
      m_bands.clear();
      return E_OUTOFMEMORY;
    }
    band.first = i * rowsPerBand;
    band.end = std::min(m_height, band.first + rowsPerBand);
    band.tail = std::min(tail, band.end - band.first);
    band.spillSize = static_cast<size_t>(band.tail) * stride + kSpillBytes;
    band.spill = {static_cast<uint8_t*>(band.tail > 0 ? av_malloc(band.spillSize) : nullptr), &av_free};
    if (band.tail > 0 && band.spill == nullptr) {
      m_bands.clear();
      return E_OUTOFMEMORY;
    }
  }
  m_scalerFormat = format;
  m_scalerWidth = sourceWidth;
  m_scalerHeight = sourceHeight;
  m_scalerRange = range;
  m_bandStride = stride;
  return S_OK;
}

// The fields are read as the numbers they hold, never as enum values.
AVColorRange FrameConverter::RangeOf(const AVFrame& picture) {
  static_assert(sizeof(picture.color_range) == sizeof(int), "AVColorRange is stored as an int");
  int range = 0;
  std::memcpy(&range, &picture.color_range, sizeof range);
  return range > AVCOL_RANGE_UNSPECIFIED && range < AVCOL_RANGE_NB ? static_cast<AVColorRange>(range)
                                                                   : AVCOL_RANGE_UNSPECIFIED;
}

int FrameConverter::MatrixNumberOf(const AVFrame& picture) {
  static_assert(sizeof(picture.colorspace) == sizeof(int), "AVColorSpace is stored as an int");
  int matrix = 0;
  std::memcpy(&matrix, &picture.colorspace, sizeof matrix);
  return matrix;
}

// The tool's rule: the picture's matrix, where FFmpeg has coefficients for it (BT.709, FCC,
// BT.470BG, SMPTE 170M, SMPTE 240M, BT.2020), else BT.601; the picture's range when it states
// one, else the scaler's current source range. The destination matrix is the source's, as the
// tool sets it (it weighs only for RGB sources, which the scaler carries through YUV).
void FrameConverter::ApplyColour(const AVFrame& picture) {
  int matrix = MatrixNumberOf(picture);
  if (matrix < 1 || matrix > 10 || matrix == 8) matrix = AVCOL_SPC_BT470BG;
  int* inverse = nullptr;
  int* table = nullptr;
  int sourceFull = 0;
  int destinationFull = 0;
  int brightness = 0;
  int contrast = 0;
  int saturation = 0;
  SwsContext* s = m_bands.front().scaler.get();
  if (sws_getColorspaceDetails(s, &inverse, &sourceFull, &table, &destinationFull, &brightness, &contrast,
                               &saturation) < 0) {
    return;
  }
  const AVColorRange pictureRange = RangeOf(picture);
  if (pictureRange != AVCOL_RANGE_UNSPECIFIED) sourceFull = pictureRange == AVCOL_RANGE_JPEG;
  if (matrix == m_appliedMatrix && sourceFull == m_appliedFullRange) return;
  const int* coefficients = sws_getCoefficients(matrix);
  // A failure leaves the scaler's previous details, as the tool does.
  for (Band& band : m_bands) {
    (void)sws_setColorspaceDetails(band.scaler.get(), coefficients, sourceFull, coefficients, destinationFull,
                                   brightness, contrast, saturation);
  }
  m_appliedMatrix = matrix;
  m_appliedFullRange = sourceFull;
}

int FrameConverter::ConvertBand(Band& band, const AVFrame& picture, uint8_t* destination, int stride) {
  SwsContext* s = band.scaler.get();
  const int tailStart = band.end - band.tail;
  const int rowBytes = av_image_get_linesize(m_outputFormat, m_width, 0);
  AVFramePtr target(av_frame_alloc());
  if (target == nullptr) return AVERROR(ENOMEM);
  target->width = m_width;
  target->height = m_height;
  target->format = m_outputFormat;
  target->linesize[0] = stride;
  if (tailStart > band.first) {
    target->data[0] = destination;
    target->buf[0] = BorrowedBuffer(destination, static_cast<size_t>(stride) * m_height);
    if (target->buf[0] == nullptr) return AVERROR(ENOMEM);
    int r = sws_frame_start(s, target.get(), &picture);
    if (r >= 0) {
      r = sws_send_slice(s, 0, picture.height);
      if (r >= 0) r = sws_receive_slice(s, band.first, tailStart - band.first);
      sws_frame_end(s);
    }
    if (r < 0) return r;
    av_buffer_unref(&target->buf[0]);
  }
  if (band.tail == 0) return 0;
  // The scaler writes row y at data[0] + y * stride: the spill buffer's address, moved back by
  // the rows before the tail, puts the tail's first row at the buffer's start.
  uint8_t* spill = band.spill.get();
  target->data[0] = reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(spill) -
                                               static_cast<uintptr_t>(tailStart) * static_cast<uintptr_t>(stride));
  target->buf[0] = BorrowedBuffer(spill, band.spillSize);
  if (target->buf[0] == nullptr) return AVERROR(ENOMEM);
  int r = sws_frame_start(s, target.get(), &picture);
  if (r >= 0) {
    r = sws_send_slice(s, 0, picture.height);
    if (r >= 0) r = sws_receive_slice(s, tailStart, band.tail);
    sws_frame_end(s);
  }
  if (r < 0) return r;
  for (int y = 0; y < band.tail; ++y) {
    std::memcpy(destination + static_cast<size_t>(tailStart + y) * stride, spill + static_cast<size_t>(y) * stride,
                rowBytes);
  }
  return 0;
}

// A picture of another pixel format, range or size than the scalers were made for gets new
// scalers, as it does in the tool.
HRESULT FrameConverter::Convert(const AVFrame& picture, uint8_t* destination, int stride) {
  if (m_outputFormat == AV_PIX_FMT_NONE) return E_FAIL;
  if (destination == nullptr || stride < m_stride) return E_INVALIDARG;
  if (picture.width <= 0 || picture.height <= 0 || picture.format < 0) return E_FAIL;
  const auto format = static_cast<AVPixelFormat>(picture.format);
  (void)NoteRange(picture);
  if (m_bands.empty() || format != m_scalerFormat || picture.width != m_scalerWidth ||
      picture.height != m_scalerHeight || m_pictureRange != m_scalerRange || stride != m_bandStride) {
    const HRESULT made = MakeScalers(format, m_pictureRange, stride, picture.width, picture.height);
    if (made < 0) return made;
  }
  ApplyColour(picture);
  m_workers.Run(static_cast<int>(m_bands.size()), [&](int i) {
    m_bands[i].result = ConvertBand(m_bands[i], picture, destination, stride);
  });
  for (const Band& band : m_bands) {
    if (band.result < 0) return E_FAIL;
  }
  return S_OK;
}
