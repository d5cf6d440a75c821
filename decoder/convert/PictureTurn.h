// PictureTurn: how a picture is turned and flipped upright from its stream's display matrix, and
// the turn itself on the planes of a picture.
#pragma once

#include <cstdint>

#include "decoder/support/FfmpegPtr.h"

// Each turn as the ffmpeg tool's autorotate applies it: a quarter turn clockwise or counter-
// clockwise (with a flip for mirrored matrices: the transposes), a half turn, a mirror.
enum class PictureTurn {
  None,
  Clockwise,         // transpose=clock
  CounterClockwise,  // transpose=cclock
  Transpose,         // transpose=cclock_flip: rows become columns
  AntiTranspose,     // transpose=clock_flip
  MirrorX,           // hflip
  MirrorY,           // vflip
  HalfTurn,          // hflip and vflip
};

// The turn that makes pictures upright by a display matrix (nine 32-bit numbers as the stream's
// side data holds them); None for a null matrix or an angle that is no multiple of 90 degrees.
PictureTurn TurnOfDisplayMatrix(const int32_t* matrix);
// Copies the stream's display matrix side data (nine 32-bit numbers) into `matrix`; false when the
// stream has none, or too short a one.
bool DisplayMatrixOf(const AVStream& stream, int32_t matrix[9]);
// The turn of the stream's display matrix side data.
PictureTurn TurnOfStream(const AVStream& stream);

// Quarter turns swap width and height.
constexpr bool TurnSwapsSides(PictureTurn turn) {
  return turn == PictureTurn::Clockwise || turn == PictureTurn::CounterClockwise || turn == PictureTurn::Transpose ||
         turn == PictureTurn::AntiTranspose;
}

// Whether pictures of `format` can be turned in their own layout, plane by plane, as the tool's
// filters do before the conversion: planar or unsubsampled formats of whole bytes per pixel
// (and, for quarter turns, the same subsampling both ways).
bool CanTurnFormat(AVPixelFormat format, PictureTurn turn);

// Writes the turn of a plane of width x height pixels of `step` bytes each into `destination`
// (its width and height swapped for quarter turns).
void TurnPlane(const uint8_t* source, int sourceStride, int width, int height, int step, PictureTurn turn,
               uint8_t* destination, int destinationStride);

// Turns `picture` (of a format CanTurnFormat allows) into `*turned`, which gets a buffer of its
// own when it has none of the turned size and format. 0, or a negative FFmpeg error.
int TurnPicture(const AVFrame& picture, PictureTurn turn, AVFramePtr* turned);
