// Writes one frame as a PNG or BMP file through FFmpeg's own image encoders.
#pragma once

#include <functional>
#include <string>

#include "client/InTreeNames.h"
#include "platform/Status.h"

enum class ImageFormat { Png, Bmp };

// The file extension of a format without the point: "png" or "bmp".
const char* ImageExtension(ImageFormat format);

// Encodes the frame, in `layout` (32- and 64-bit frames keep their alpha: RGBA PNG, 32-bit BMP;
// gray frames give gray images; 16-bit channels give 16-bit PNG) and writes the file whole
// (WriteWholeFile, which asks `mayRename` before the file takes its name). E_INVALIDARG for a
// frame without pixels or with a bad size or depth (16-bit channels in BMP), E_FAIL when encoding
// fails, the folded system error when the file cannot be written, E_ABORT when `mayRename` refused.
[[nodiscard]] HRESULT WriteImage(const std::string& path, const FrameView& frame, ImageFormat format,
                                 AvPixelFormat layout = AvPixelFormat::Bgr, const std::function<bool()>& mayRename = {});
