// Writes one frame as a PNG or BMP file through FFmpeg's own image encoders.
#pragma once

#include <string>

#include "client/FrameView.h"
#include "platform/Status.h"

enum class ImageFormat { Png, Bmp };

// The file extension of a format without the point: "png" or "bmp".
const char* ImageExtension(ImageFormat format);

// Encodes the frame (32-bit frames keep their alpha: RGBA PNG, 32-bit BMP) and writes the file.
// E_INVALIDARG for a frame without pixels or with a bad size, E_FAIL when encoding fails, the
// folded system error when the file cannot be written.
[[nodiscard]] HRESULT WriteImage(const std::string& path, const FrameView& frame, ImageFormat format);
