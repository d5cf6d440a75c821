// FrameConverter: decoded pictures into the output layout (by default BGR24, or BGRA for sources
// with alpha; rows padded to 4 bytes), into any destination, on a settable number of threads.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "decoder/convert/BandWorkers.h"
#include "decoder/convert/PictureTurn.h"
#include "decoder/support/FfmpegPtr.h"
#include "platform/Status.h"
#include "protocol/AvProtocol.h"

// What the host chose for the frames: the layout, the size (0 x 0: the upright picture's own),
// the conversion's rounding and the turn that makes pictures upright.
struct OutputChoice {
  AvPixelFormat layout = AvPixelFormat::Bgr;
  int width = 0;
  int height = 0;
  bool fast = false;  // bicubic without accurate rounding
  PictureTurn turn = PictureTurn::None;
};

// The conversion equals the ffmpeg tool's `-pix_fmt bgr24|bgra -sws_flags bicubic+accurate_rnd`:
// the colour matrix and range are taken from each picture (an untagged or unknown matrix is
// BT.601, an untagged range limited, or what the pictures before it said). A picture of another
// size than the first (a stream recorded across a change of resolution) is scaled to the first
// one's size with the same flags, as the tool's scaler does. The output is cut into one band of
// rows per thread, each converted by a scaler of its own.
//
// Other choices (OutputChoice) equal the tool's `-pix_fmt rgb24|rgba|gray|bgr48le|bgra64le|
// rgb48le|rgba64le`, `-vf scale=W:H` and `-sws_flags bicubic`; a turn is applied to the decoded
// picture in its own format before the conversion, as the tool's autorotate filters are. Formats
// that cannot be turned so (palettes, packed 4:2:2, 4:2:2 by a quarter turn) are turned after it.
//
// One caller at a time; the object may move between threads between calls.
class FrameConverter {
 public:
  static constexpr int kMaxThreads = 16;
  // The automatic count stops here: a 1080p conversion is bound by memory bandwidth from about
  // eight threads on (measured within the noise of fifteen), and every band keeps a scaler of its
  // own of about 0.3 MB.
  static constexpr int kMaxAutomaticThreads = 8;

  FrameConverter() = default;
  FrameConverter(const FrameConverter&) = delete;
  FrameConverter& operator=(const FrameConverter&) = delete;

  // BGRA when the format carries alpha (its descriptor's alpha flag), else BGR24, or the same in
  // the order and depth of `layout` (gray has no alpha); NONE for an unknown format or layout.
  static AVPixelFormat OutputFormatOf(AVPixelFormat source, AvPixelFormat layout = AvPixelFormat::Bgr);
  // Bytes per row of the output layout: width x bytes per pixel rounded up to 4; 0 when invalid.
  static int StrideOf(AVPixelFormat output, int width);
  // The picture's stated range, AVCOL_RANGE_UNSPECIFIED for none or for a number the enum has no
  // value for: a damaged stream can state any number (Matroska's Colour element, H.264's VUI),
  // and an enum must never hold one it does not name.
  static AVColorRange RangeOf(const AVFrame& picture);
  // The picture's matrix number as stored, whatever it is, for the same reason.
  static int MatrixNumberOf(const AVFrame& picture);

  // Sets up for pictures of width x height (as coded) whose stream has `sourceFormat`; the output
  // format follows from it and `choice`, and stays for later pictures of other formats.
  // E_INVALIDARG for a size below 1x1, a frame above 2 GB or an unknown format or layout; nothing
  // is kept then.
  [[nodiscard]] HRESULT Configure(int width, int height, AVPixelFormat sourceFormat, const OutputChoice& choice = {});
  // Makes the scalers for pictures of `format` and `range` now (else the first conversion does):
  // S_OK, E_FAIL before Configure, E_OUTOFMEMORY when no scaler can be made for the format.
  [[nodiscard]] HRESULT Prepare(AVPixelFormat format, AVColorRange range);
  // Forgets the geometry and frees the scalers.
  void Reset();
  // Takes the output settings of `model` (size, layout) when they differ from this one's, so that
  // both convert every picture alike; the thread count and the scalers' set-up stay this one's.
  // E_INVALIDARG when the model is not configured.
  [[nodiscard]] HRESULT Follow(const FrameConverter& model);
  // Takes the range `picture` states as the one for later pictures that state none, as Convert
  // does; the range pictures are converted with now (UNSPECIFIED while none was stated).
  AVColorRange NoteRange(const AVFrame& picture);

  // Threads of later conversions, 1 to kMaxThreads (larger counts are cut); 0 chooses one per
  // core, at most kMaxAutomaticThreads and at most one per 16 rows.
  void SetThreadCount(int threads);
  int ThreadCount() const { return m_threadSetting; }

  int Width() const { return m_width; }
  int Height() const { return m_height; }
  AVPixelFormat OutputFormat() const { return m_outputFormat; }
  int BitsPerPixel() const;  // of the output format (8 to 64); 0 before Configure
  int Stride() const { return m_stride; }
  int FrameSize() const { return m_stride * m_height; }  // 0 before Configure

  // Converts `picture`, of any size, into `destination`: Height() rows `stride` bytes apart, each
  // written for Width() pixels; nothing outside them is touched. S_OK; E_INVALIDARG for a null
  // destination or a stride below Stride(), E_FAIL before Configure, for a picture without a size
  // or when the scaler fails, E_OUTOFMEMORY when no scaler can be made for the picture.
  [[nodiscard]] HRESULT Convert(const AVFrame& picture, uint8_t* destination, int stride);

 private:
  struct Band {
    SwsContextPtr scaler;
    int first = 0;      // rows [first, end) of the destination
    int end = 0;
    int tail = 0;       // rows at the band's end converted through the spill buffer
    int spillStride = 0;  // bytes per row there
    std::unique_ptr<uint8_t, void (*)(void*)> spill{nullptr, nullptr};
    size_t spillSize = 0;
    int result = 0;     // of the last conversion
  };

  int EffectiveThreads() const;
  // Scalers for pictures of `format` whose range is `range` (UNSPECIFIED: the scaler's default)
  // and whose size is `sourceWidth` x `sourceHeight`, into rows of `stride` bytes of a picture of
  // `bandWidth` x `bandHeight` (the output's size, or its size before a turn after conversion).
  HRESULT MakeScalers(AVPixelFormat format, AVColorRange range, int stride, int sourceWidth, int sourceHeight,
                      int bandWidth, int bandHeight);
  // Where a picture of `format` and size is turned and what the scalers read and write for it,
  // converted into rows of `stride` bytes.
  struct Plan {
    bool turnAfter = false;
    int sourceWidth = 0;
    int sourceHeight = 0;
    int bandWidth = 0;
    int bandHeight = 0;
    int stride = 0;
  };
  Plan PlanFor(AVPixelFormat format, int width, int height, int stride) const;
  // Converts `picture` (as the plan's scalers read it) through the bands into rows of `stride`
  // bytes at `destination`.
  HRESULT ConvertBands(const AVFrame& picture, uint8_t* destination, int stride, const Plan& plan);
  // The colour matrix and range of `picture` on every band's scaler, when they changed.
  void ApplyColour(const AVFrame& picture);
  int ConvertBand(Band& band, const AVFrame& picture, uint8_t* destination, int stride);

  int m_threadSetting = 0;
  int m_width = 0;
  int m_height = 0;
  int m_codedWidth = 0;
  int m_codedHeight = 0;
  int m_stride = 0;
  AVPixelFormat m_outputFormat = AV_PIX_FMT_NONE;
  bool m_fast = false;
  PictureTurn m_turn = PictureTurn::None;
  // The picture turned in its own format, and the output before its turn, for formats turned
  // after the conversion; kept for the next picture.
  AVFramePtr m_turned;
  std::unique_ptr<uint8_t, void (*)(void*)> m_unturned{nullptr, nullptr};
  size_t m_unturnedSize = 0;

  // The scalers' set-up: source format and size, the range they were made with, the destination
  // stride and thread count the bands were cut for.
  std::vector<Band> m_bands;
  AVPixelFormat m_scalerFormat = AV_PIX_FMT_NONE;
  int m_scalerWidth = 0;
  int m_scalerHeight = 0;
  AVColorRange m_scalerRange = AVCOL_RANGE_UNSPECIFIED;
  int m_bandStride = 0;
  int m_bandWidth = 0;
  int m_bandHeight = 0;
  // The last range a picture stated; kept for pictures that state none.
  AVColorRange m_pictureRange = AVCOL_RANGE_UNSPECIFIED;
  // Colour details last given to the scalers; -1: none yet.
  int m_appliedMatrix = -1;
  int m_appliedFullRange = -1;

  BandWorkers m_workers;
};
