// Reference frame hashes from the ffmpeg tool, and the same hash of a picture in the output layout.
#pragma once

#include <string>
#include <vector>

namespace vorel::testing {

// Per-frame MD5 (lower-case hex) of the first video stream as the ffmpeg tool decodes it:
// -map 0:v:0 -fps_mode passthrough -pix_fmt bgr24|bgra -sws_flags bicubic+accurate_rnd
// -f framemd5, in output order. Aborts the process with the tool's messages on failure.
std::vector<std::string> ReferenceFrameMd5(const std::string& path, bool alpha);

// MD5 (lower-case hex) of a picture in the output layout (rows padded to 4 bytes), hashing the
// unpadded rows only, as the reference does.
std::string PictureMd5(const void* pixels, int width, int height, int bytesPerPixel);

// Row stride of the output layout: width * bytesPerPixel rounded up to a multiple of 4.
int OutputStride(int width, int bytesPerPixel);

// One value of ffprobe for the first stream of a kind ("v" or "a"), e.g.
// ProbeStream(path, "a", "sample_rate"); empty when ffprobe has none.
std::string ProbeStream(const std::string& path, const std::string& kind, const std::string& entry);

}  // namespace vorel::testing
