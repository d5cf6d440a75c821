// Reference frame hashes from the ffmpeg tool, and the same hash of a picture in the output layout.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vorel::testing {

// Per-frame MD5 (lower-case hex) of the first video stream as the ffmpeg tool decodes it:
// -map 0:v:0 -fps_mode passthrough -pix_fmt bgr24|bgra -sws_flags bicubic+accurate_rnd
// -f framemd5, in output order. Aborts the process with the tool's messages on failure.
// `stream` picks another stream in ffmpeg's -map syntax ("0:v:1"); `decoder` names the video
// decoder the tool is to use ("libvpx-vp9"; empty: the tool's own choice).
std::vector<std::string> ReferenceFrameMd5(const std::string& path, bool alpha, const std::string& stream = "0:v:0",
                                           const std::string& decoder = "");

// The same reference with other conversion options of the tool in place of the pixel format and
// flags ("-pix_fmt rgb24 -vf scale=64:48 -sws_flags bicubic"), and options before the input
// ("-noautorotate ", ending in a space).
std::vector<std::string> ToolFrameMd5(const std::string& path, const std::string& conversion,
                                      const std::string& inputOptions = "", const std::string& stream = "0:v:0");

// One picture of the reference decode: its presentation timestamp and MD5.
struct ReferencePicture {
  int64_t pts;
  std::string md5;
};

// The reference decode of ReferenceFrameMd5 with each picture's timestamp as the file has it
// (-copyts, in the stream's own time base: -enc_time_base -1), in presentation order; the time
// base is timeBaseNum / timeBaseDen seconds. Aborts the process with the tool's messages on failure.
struct ReferenceTimeline {
  int64_t timeBaseNum = 1;
  int64_t timeBaseDen = 1;
  std::vector<ReferencePicture> pictures;
};
ReferenceTimeline ReferencePictures(const std::string& path, bool alpha);

// MD5 (lower-case hex) of a picture in the output layout (rows padded to 4 bytes), hashing the
// unpadded rows only, as the reference does.
std::string PictureMd5(const void* pixels, int width, int height, int bytesPerPixel);

// Row stride of the output layout: width * bytesPerPixel rounded up to a multiple of 4.
int OutputStride(int width, int bytesPerPixel);

// One value of ffprobe for the first stream of a kind ("v" or "a"), e.g.
// ProbeStream(path, "a", "sample_rate"); empty when ffprobe has none.
std::string ProbeStream(const std::string& path, const std::string& kind, const std::string& entry);

}  // namespace vorel::testing
