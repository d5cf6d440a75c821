// FrameConverter: the scalers, the bands of rows they convert, and the colour details.
#include "decoder/convert/FrameConverter.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "decoder/support/EnumNumber.h"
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

AVPixelFormat FrameConverter::OutputFormatOf(AVPixelFormat source, AvPixelFormat layout) {
  const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(source);
  if (descriptor == nullptr) return AV_PIX_FMT_NONE;
  const bool alpha = (descriptor->flags & AV_PIX_FMT_FLAG_ALPHA) != 0;
  switch (layout) {
    case AvPixelFormat::Bgr: return alpha ? AV_PIX_FMT_BGRA : AV_PIX_FMT_BGR24;
    case AvPixelFormat::Rgb: return alpha ? AV_PIX_FMT_RGBA : AV_PIX_FMT_RGB24;
    case AvPixelFormat::Gray: return AV_PIX_FMT_GRAY8;
    case AvPixelFormat::Bgr48: return alpha ? AV_PIX_FMT_BGRA64LE : AV_PIX_FMT_BGR48LE;
    case AvPixelFormat::Rgb48: return alpha ? AV_PIX_FMT_RGBA64LE : AV_PIX_FMT_RGB48LE;
  }
  return AV_PIX_FMT_NONE;
}

int FrameConverter::StrideOf(AVPixelFormat output, int width) {
  if (width <= 0 || output == AV_PIX_FMT_NONE) return 0;
  const int bytes = av_image_get_linesize(output, width, 0);
  if (bytes <= 0 || bytes > INT_MAX - 3) return 0;
  return PaddedRowBytes(bytes);
}

// The output's size is the chosen one, else the upright picture's.
HRESULT FrameConverter::Configure(int width, int height, AVPixelFormat sourceFormat, const OutputChoice& choice) {
  Reset();
  if (width <= 0 || height <= 0 || choice.width < 0 || choice.height < 0) return E_INVALIDARG;
  const int codedWidth = width;
  const int codedHeight = height;
  if (TurnSwapsSides(choice.turn)) std::swap(width, height);
  if (choice.width > 0 && choice.height > 0) {
    width = choice.width;
    height = choice.height;
  }
  const AVPixelFormat output = OutputFormatOf(sourceFormat, choice.layout);
  const int stride = StrideOf(output, width);
  if (stride <= 0 || static_cast<int64_t>(stride) * height > INT_MAX) return E_INVALIDARG;
  m_codedWidth = codedWidth;
  m_codedHeight = codedHeight;
  m_width = width;
  m_height = height;
  m_stride = stride;
  m_outputFormat = output;
  m_fast = choice.fast;
  m_turn = choice.turn;
  return S_OK;
}

HRESULT FrameConverter::Prepare(AVPixelFormat format, AVColorRange range) {
  if (m_outputFormat == AV_PIX_FMT_NONE) return E_FAIL;
  if (range != AVCOL_RANGE_UNSPECIFIED) m_pictureRange = range;
  const Plan plan = PlanFor(format, m_codedWidth, m_codedHeight, m_stride);
  return MakeScalers(format, m_pictureRange, plan.stride, plan.sourceWidth, plan.sourceHeight, plan.bandWidth,
                     plan.bandHeight);
}

// Turned before the conversion, the scalers read the turned picture and write the output; turned
// after it, they read the picture as coded and write the output's size before the turn.
FrameConverter::Plan FrameConverter::PlanFor(AVPixelFormat format, int width, int height, int stride) const {
  Plan plan;
  plan.turnAfter = m_turn != PictureTurn::None && !CanTurnFormat(format, m_turn);
  const bool swap = TurnSwapsSides(m_turn);
  plan.sourceWidth = swap && !plan.turnAfter ? height : width;
  plan.sourceHeight = swap && !plan.turnAfter ? width : height;
  plan.bandWidth = swap && plan.turnAfter ? m_height : m_width;
  plan.bandHeight = swap && plan.turnAfter ? m_width : m_height;
  plan.stride = plan.turnAfter ? StrideOf(m_outputFormat, plan.bandWidth) : stride;
  return plan;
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
  m_bandWidth = 0;
  m_bandHeight = 0;
  m_codedWidth = 0;
  m_codedHeight = 0;
  m_width = 0;
  m_height = 0;
  m_stride = 0;
  m_outputFormat = AV_PIX_FMT_NONE;
  m_fast = false;
  m_turn = PictureTurn::None;
}

// Every output choice is the model's: its coded and output sizes, layout, conversion and turn.
HRESULT FrameConverter::Follow(const FrameConverter& model) {
  if (model.m_outputFormat == AV_PIX_FMT_NONE) return E_INVALIDARG;
  if (model.m_codedWidth == m_codedWidth && model.m_codedHeight == m_codedHeight && model.m_width == m_width &&
      model.m_height == m_height && model.m_stride == m_stride && model.m_outputFormat == m_outputFormat &&
      model.m_fast == m_fast && model.m_turn == m_turn) {
    return S_OK;
  }
  Reset();
  m_codedWidth = model.m_codedWidth;
  m_codedHeight = model.m_codedHeight;
  m_width = model.m_width;
  m_height = model.m_height;
  m_stride = model.m_stride;
  m_outputFormat = model.m_outputFormat;
  m_fast = model.m_fast;
  m_turn = model.m_turn;
  return S_OK;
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
  return av_get_bits_per_pixel(av_pix_fmt_desc_get(m_outputFormat));
}

// Automatic: one per core (two beat FFmpeg's own count on two cores), at most kMaxAutomaticThreads.
int FrameConverter::EffectiveThreads() const {
  int threads = m_threadSetting;
  if (threads == 0) {
    threads = std::min(av_cpu_count(), kMaxAutomaticThreads);
    threads = std::min(threads, m_bandHeight / kRowsPerThread);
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
                                    int sourceHeight, int bandWidth, int bandHeight) {
  m_bands.clear();
  m_appliedMatrix = -1;
  m_appliedFullRange = -1;
  m_bandWidth = bandWidth;
  m_bandHeight = bandHeight;
  const int flags = m_fast ? SWS_BICUBIC : SWS_BICUBIC | SWS_ACCURATE_RND;
  const int threads = EffectiveThreads();
  auto makeScaler = [&]() -> SwsContextPtr {
    SwsContextPtr scaler(sws_alloc_context());
    SwsContext* s = scaler.get();
    if (s == nullptr) return nullptr;
    if (av_opt_set_int(s, "srcw", sourceWidth, 0) < 0 || av_opt_set_int(s, "srch", sourceHeight, 0) < 0 ||
        av_opt_set_int(s, "src_format", format, 0) < 0 || av_opt_set_int(s, "dstw", bandWidth, 0) < 0 ||
        av_opt_set_int(s, "dsth", bandHeight, 0) < 0 || av_opt_set_int(s, "dst_format", m_outputFormat, 0) < 0 ||
        av_opt_set_int(s, "sws_flags", flags, 0) < 0 ||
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
  int rowsPerBand = AlignUp((bandHeight + threads - 1) / threads, alignment);
  // Rows through the spill buffer: enough to hold the stores past a row's end.
  int tail = AlignUp((kSpillBytes + stride - 1) / stride, alignment);
  // A height the alignment does not divide can only be converted in one piece, as a whole.
  if (bandHeight % alignment != 0) {
    rowsPerBand = bandHeight;
    tail = 0;
  }
  // The fast path's vector writers convert rows of whole groups of 8 pixels, and convert none of a
  // row's last pixels when its stride cannot hold the group's end: such rows are converted whole
  // through spill buffers of a wider stride.
  const int vectorRow = AlignUp(bandWidth, 8) * (av_get_bits_per_pixel(av_pix_fmt_desc_get(m_outputFormat)) / 8);
  int spillStride = stride;
  if (m_fast && stride < vectorRow) {
    tail = bandHeight;
    spillStride = AlignUp(vectorRow, 64);
  }
  const int count = (bandHeight + rowsPerBand - 1) / rowsPerBand;
  m_bands.resize(count);
  for (int i = 0; i < count; ++i) {
    Band& band = m_bands[i];
    band.scaler = i == 0 ? std::move(first) : makeScaler();
    if (band.scaler == nullptr) {
      m_bands.clear();
      return E_OUTOFMEMORY;
    }
    band.first = i * rowsPerBand;
    band.end = std::min(bandHeight, band.first + rowsPerBand);
    band.tail = std::min(tail, band.end - band.first);
    band.spillStride = spillStride;
    band.spillSize = static_cast<size_t>(band.tail) * spillStride + kSpillBytes;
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
  const int range = EnumNumber(picture.color_range);
  return range > AVCOL_RANGE_UNSPECIFIED && range < AVCOL_RANGE_NB ? static_cast<AVColorRange>(range)
                                                                   : AVCOL_RANGE_UNSPECIFIED;
}

int FrameConverter::MatrixNumberOf(const AVFrame& picture) { return EnumNumber(picture.colorspace); }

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
  const int rowBytes = av_image_get_linesize(m_outputFormat, m_bandWidth, 0);
  AVFramePtr target(av_frame_alloc());
  if (target == nullptr) return AVERROR(ENOMEM);
  target->width = m_bandWidth;
  target->height = m_bandHeight;
  target->format = m_outputFormat;
  target->linesize[0] = stride;
  if (tailStart > band.first) {
    target->data[0] = destination;
    target->buf[0] = BorrowedBuffer(destination, static_cast<size_t>(stride) * m_bandHeight);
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
  const int spillStride = band.spillStride;
  target->linesize[0] = spillStride;
  target->data[0] = reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(spill) -
                                               static_cast<uintptr_t>(tailStart) * static_cast<uintptr_t>(spillStride));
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
    std::memcpy(destination + static_cast<size_t>(tailStart + y) * stride, spill + static_cast<size_t>(y) * spillStride,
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
  const Plan plan = PlanFor(format, picture.width, picture.height, stride);
  if (m_turn == PictureTurn::None || plan.turnAfter) {
    if (!plan.turnAfter) return ConvertBands(picture, destination, stride, plan);
    const size_t size = static_cast<size_t>(plan.stride) * plan.bandHeight;
    if (m_unturned == nullptr || m_unturnedSize != size) {
      m_unturned = {static_cast<uint8_t*>(av_malloc(size)), &av_free};
      m_unturnedSize = m_unturned != nullptr ? size : 0;
      if (m_unturned == nullptr) return E_OUTOFMEMORY;
    }
    const HRESULT converted = ConvertBands(picture, m_unturned.get(), plan.stride, plan);
    if (converted < 0) return converted;
    TurnPlane(m_unturned.get(), plan.stride, plan.bandWidth, plan.bandHeight, BitsPerPixel() / 8, m_turn, destination,
              stride);
    return S_OK;
  }
  const int turned = TurnPicture(picture, m_turn, &m_turned);
  if (turned == AVERROR(ENOMEM)) return E_OUTOFMEMORY;
  if (turned < 0) return E_FAIL;
  return ConvertBands(*m_turned, destination, stride, plan);
}

HRESULT FrameConverter::ConvertBands(const AVFrame& picture, uint8_t* destination, int stride, const Plan& plan) {
  const auto format = static_cast<AVPixelFormat>(picture.format);
  (void)NoteRange(picture);
  if (m_bands.empty() || format != m_scalerFormat || picture.width != m_scalerWidth ||
      picture.height != m_scalerHeight || m_pictureRange != m_scalerRange || stride != m_bandStride ||
      plan.bandWidth != m_bandWidth || plan.bandHeight != m_bandHeight) {
    const HRESULT made = MakeScalers(format, m_pictureRange, stride, picture.width, picture.height, plan.bandWidth,
                                     plan.bandHeight);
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
