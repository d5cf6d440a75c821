// PictureTurn: the turn of a display matrix, and turning the planes of a picture.
#include "decoder/convert/PictureTurn.h"

#include <cmath>
#include <cstring>

extern "C" {
#include <libavcodec/version.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

namespace {

// Each destination pixel (x, y) is read at origin + x * across + y * down bytes of the source.
template <int Step>
void CopyTurned(const uint8_t* origin, ptrdiff_t across, ptrdiff_t down, int width, int height,
                uint8_t* destination, int destinationStride) {
  // Width and height count destination pixels, so for a quarter turn they are the source's sides
  // swapped. The strides are signed: a negative across or down walks the source backwards from
  // origin.
  for (int y = 0; y < height; ++y) {
    const uint8_t* from = origin + y * down;
    uint8_t* to = destination + static_cast<ptrdiff_t>(y) * destinationStride;
    // Step is a compile-time constant, so the copy can become a plain load and store, and memcpy
    // asks no alignment of either pointer.
    for (int x = 0; x < width; ++x, from += across, to += Step) std::memcpy(to, from, Step);
  }
}

// Turns the run-time pixel size into the template's constant one, so the choice is made once per
// plane and not for each pixel.
void CopyTurnedStep(int step, const uint8_t* origin, ptrdiff_t across, ptrdiff_t down, int width, int height,
                    uint8_t* destination, int destinationStride) {
  switch (step) {
    case 1: return CopyTurned<1>(origin, across, down, width, height, destination, destinationStride);
    case 2: return CopyTurned<2>(origin, across, down, width, height, destination, destinationStride);
    case 3: return CopyTurned<3>(origin, across, down, width, height, destination, destinationStride);
    case 4: return CopyTurned<4>(origin, across, down, width, height, destination, destinationStride);
    case 6: return CopyTurned<6>(origin, across, down, width, height, destination, destinationStride);
    case 8: return CopyTurned<8>(origin, across, down, width, height, destination, destinationStride);
    default:
      // Sizes without a case of their own get the same mapping, only with a copy length known at
      // run time.
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
          std::memcpy(destination + static_cast<ptrdiff_t>(y) * destinationStride + static_cast<ptrdiff_t>(x) * step,
                      origin + x * across + y * down, step);
        }
      }
  }
}

}  // namespace

// As the tool's autorotate reads it: the angle rounded to whole degrees, the mirrors from the
// signs of the matrix's entries.
PictureTurn TurnOfDisplayMatrix(const int32_t* matrix) {
  if (matrix == nullptr) return PictureTurn::None;
  const double angle = av_display_rotation_get(matrix);
  // The angle is NaN when the matrix has a zero scale, so that no direction can be read from it.
  if (std::isnan(angle)) return PictureTurn::None;
  // FFmpeg's angle counts counterclockwise; the negation makes theta clockwise.
  double theta = -std::round(angle);
  // Wraps theta into 0 to 359. An angle of 90 gives -90, the floor gives -1, and theta becomes
  // 270; the 0.9 keeps values just under zero from wrapping to nearly 360.
  theta -= 360 * std::floor(theta / 360 + 0.9 / 360);
  // The angle comes from the signs of entries 0 and 1 alone, so a mirror shows only in entry 3 or
  // 4. With entries 0, 1, 3, 4 as 0, 65536, -65536, 0 theta is 90 and the turn Clockwise; with
  // entry 3 positive it is Transpose.
  if (std::fabs(theta - 90) < 1.0) return matrix[3] > 0 ? PictureTurn::Transpose : PictureTurn::Clockwise;
  if (std::fabs(theta - 270) < 1.0) return matrix[3] < 0 ? PictureTurn::AntiTranspose : PictureTurn::CounterClockwise;
  if (std::fabs(theta - 180) < 1.0) {
    if (matrix[0] < 0 && matrix[4] < 0) return PictureTurn::HalfTurn;
    if (matrix[0] < 0) return PictureTurn::MirrorX;
    return matrix[4] < 0 ? PictureTurn::MirrorY : PictureTurn::None;
  }
  // An upright first row with a negative entry 4 is a vertical mirror, which the angle reports as
  // 0.
  if (std::fabs(theta) < 1.0 && matrix[4] < 0) return PictureTurn::MirrorY;
  return PictureTurn::None;
}

// FFmpeg 6.1 moved the stream's side data into its parameters (and 7.0 removed the old call).
bool DisplayMatrixOf(const AVStream& stream, int32_t matrix[9]) {
  size_t size = 0;
#if LIBAVCODEC_VERSION_INT >= AV_VERSION_INT(60, 30, 100)
  const AVPacketSideData* side = av_packet_side_data_get(stream.codecpar->coded_side_data,
                                                         stream.codecpar->nb_coded_side_data, AV_PKT_DATA_DISPLAYMATRIX);
  const uint8_t* data = side != nullptr ? side->data : nullptr;
  if (side != nullptr) size = side->size;
#else
  const uint8_t* data = av_stream_get_side_data(&stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
#endif
  // Nine entries take 36 bytes; the caller's matrix stays untouched when this returns false.
  if (data == nullptr || size < 9 * sizeof(int32_t)) return false;
  std::memcpy(matrix, data, 9 * sizeof(int32_t));
  return true;
}

PictureTurn TurnOfStream(const AVStream& stream) {
  int32_t matrix[9];
  return DisplayMatrixOf(stream, matrix) ? TurnOfDisplayMatrix(matrix) : PictureTurn::None;
}

bool CanTurnFormat(AVPixelFormat format, PictureTurn turn) {
  const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
  if (descriptor == nullptr) return false;
  // A palette, a hardware surface handle or pixels packed below a byte cannot be moved as whole
  // bytes per pixel.
  if ((descriptor->flags & (AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BITSTREAM)) != 0) return false;
  const bool subsampled = descriptor->log2_chroma_w != 0 || descriptor->log2_chroma_h != 0;
  if (subsampled && (descriptor->flags & AV_PIX_FMT_FLAG_PLANAR) == 0 && descriptor->nb_components > 2) {
    // Packed 4:2:2 (YUYV and the like) shares chroma between neighbours of one word.
    if (descriptor->comp[0].plane == descriptor->comp[1].plane) return false;
  }
  // A 1920x1080 picture in 4:2:2 has 960x1080 chroma, which a quarter turn makes 1080x960, while
  // the format wants 540x1920 for the turned picture. Equal shifts, as in 4:2:0, still fit.
  return !TurnSwapsSides(turn) || descriptor->log2_chroma_w == descriptor->log2_chroma_h;
}

// Expresses each turn as the source pixel that lands top left, plus the byte moves for one step
// right and one step down in the destination. For 3x2 one-byte pixels with stride 4, Clockwise
// starts at byte 4 with across -4 and down 1, so the rows read bytes 4 0, 5 1 and 6 2.
void TurnPlane(const uint8_t* source, int sourceStride, int width, int height, int step, PictureTurn turn,
               uint8_t* destination, int destinationStride) {
  // Widened first, so that the offsets below are not computed in int.
  const ptrdiff_t row = sourceStride;
  const ptrdiff_t right = static_cast<ptrdiff_t>(width - 1) * step;  // the last pixel of a row
  const ptrdiff_t bottom = static_cast<ptrdiff_t>(height - 1) * row;  // the last row
  const uint8_t* origin = source;
  ptrdiff_t across = step;
  ptrdiff_t down = row;
  switch (turn) {
    case PictureTurn::None: break;
    case PictureTurn::Clockwise: origin += bottom; across = -row; down = step; break;
    case PictureTurn::CounterClockwise: origin += right; across = row; down = -step; break;
    case PictureTurn::Transpose: across = row; down = step; break;
    case PictureTurn::AntiTranspose: origin += bottom + right; across = -row; down = -step; break;
    case PictureTurn::MirrorX: origin += right; across = -step; break;
    case PictureTurn::MirrorY: origin += bottom; down = -row; break;
    case PictureTurn::HalfTurn: origin += bottom + right; across = -step; down = -row; break;
  }
  const bool swap = TurnSwapsSides(turn);
  CopyTurnedStep(step, origin, across, down, swap ? height : width, swap ? width : height, destination,
                 destinationStride);
}

int TurnPicture(const AVFrame& picture, PictureTurn turn, AVFramePtr* turned) {
  const auto format = static_cast<AVPixelFormat>(picture.format);
  const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
  if (descriptor == nullptr || !CanTurnFormat(format, turn)) return AVERROR(EINVAL);
  const bool swap = TurnSwapsSides(turn);
  const int width = swap ? picture.height : picture.width;
  const int height = swap ? picture.width : picture.height;
  AVFrame* out = turned->get();
  // A frame of the right shape is reused only while nobody else holds a reference to its buffers;
  // otherwise a new one replaces it, and the other holder's pixels stay as they were.
  if (out == nullptr || out->width != width || out->height != height || out->format != picture.format ||
      !av_frame_is_writable(out)) {
    turned->reset(av_frame_alloc());
    out = turned->get();
    if (out == nullptr) return AVERROR(ENOMEM);
    out->width = width;
    out->height = height;
    out->format = picture.format;
    if (const int made = av_frame_get_buffer(out, 0); made < 0) {
      // Leaves no frame without a buffer behind for the caller.
      turned->reset();
      return made;
    }
  }
  // Copied as the bytes they are: a damaged stream may leave numbers outside the enums there.
  std::memcpy(&out->color_range, &picture.color_range, sizeof out->color_range);
  // Set on every call, since a reused frame still carries the values of the picture before.
  std::memcpy(&out->colorspace, &picture.colorspace, sizeof out->colorspace);
  std::memcpy(&out->color_primaries, &picture.color_primaries, sizeof out->color_primaries);
  std::memcpy(&out->color_trc, &picture.color_trc, sizeof out->color_trc);
  std::memcpy(&out->chroma_location, &picture.chroma_location, sizeof out->chroma_location);
  int steps[4] = {0, 0, 0, 0};
  // Gives the bytes per pixel of each plane: for NV12 1 and 2, so a chroma pair moves as one unit.
  av_image_fill_max_pixsteps(steps, nullptr, descriptor);
  const int planes = av_pix_fmt_count_planes(format);
  for (int p = 0; p < planes; ++p) {
    // Only planes 1 and 2 are subsampled; a fourth plane, alpha, has the full size. Rounding up
    // keeps the last chroma column of odd sizes: 1921 wide gives 961.
    const bool chroma = p == 1 || p == 2;
    const int planeWidth = chroma ? AV_CEIL_RSHIFT(picture.width, descriptor->log2_chroma_w) : picture.width;
    const int planeHeight = chroma ? AV_CEIL_RSHIFT(picture.height, descriptor->log2_chroma_h) : picture.height;
    // Takes the source plane's sides; TurnPlane swaps them itself.
    TurnPlane(picture.data[p], picture.linesize[p], planeWidth, planeHeight, steps[p], turn, out->data[p],
              out->linesize[p]);
  }
  return 0;
}
