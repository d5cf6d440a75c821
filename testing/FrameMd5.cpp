// Test support: reference frame hashes from the ffmpeg tool, MD5 of output-layout pictures, ffprobe.
#include "testing/FrameMd5.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <utility>

#include "protocol/AvProtocol.h"
#include "testing/FileCache.h"
#include "testing/Md5.h"
#include "testing/RunCommand.h"

namespace vorel::testing {

namespace {

// Both reference functions take their conversion from here, so their hashes of the same picture
// format are comparable.
std::string DefaultConversion(bool alpha) {
  return std::string("-pix_fmt ") + (alpha ? "bgra" : "bgr24") + " -sws_flags bicubic+accurate_rnd";
}

// Runs the tool's framemd5 over `stream` (-map syntax) with `options` before the output and the
// `conversion` options.
// Lines: stream, dts, pts, duration, size, hash; comments start with '#', "#tb 0: N/D" among them.
ReferenceTimeline RunFrameMd5(const std::string& path, const std::string& conversion, const std::string& stream,
                              const std::string& inputOptions, const std::string& outputOptions) {
  // The option strings are joined with no separator, so non-empty `inputOptions` and
  // `outputOptions` must each end in a space. What stands before -i applies to the input, what
  // follows it to the output.
  const std::string decode = "ffmpeg -nostdin -hide_banner -loglevel error " + inputOptions + "-i " +
                             ShellQuote(path) + " -map " + stream + " -fps_mode passthrough " + outputOptions +
                             conversion + " -f framemd5 ";
  std::string output;
  // The hashes go to standard output, which is what OutputAbout keeps. Any non-zero status ends
  // the process, including the -1 of a command that could not be run.
  if (OutputAbout(path, decode + "- 2>/dev/null", &output) != 0) {
    std::fprintf(stderr, "reference decode failed: %s\n%s\n", decode.c_str(), output.c_str());
    std::abort();
  }
  ReferenceTimeline timeline;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    long long num = 0;
    long long den = 0;
    // This has to run before comment lines are skipped, since the time base is itself in one: "#tb
    // 0: 1/25" sets 1 and 25. Without a valid line the base stays 1/1.
    if (std::sscanf(line.c_str(), "#tb 0: %lld/%lld", &num, &den) == 2 && num > 0 && den > 0) {
      timeline.timeBaseNum = num;
      timeline.timeBaseDen = den;
    }
    if (line.empty() || line[0] == '#') continue;
    // The hash is the last field, so it is taken from after the last comma and its padding spaces.
    // From "0, 3, 4, 1, 6912, ab12" this keeps "ab12"; a line without a comma is no picture and is
    // passed over.
    const size_t comma = line.rfind(',');
    if (comma == std::string::npos) continue;
    size_t start = comma + 1;
    while (start < line.size() && line[start] == ' ') ++start;
    long long stream = 0;
    long long dts = 0;
    long long pts = 0;
    // The first two numbers are read only to reach the third, the presentation timestamp: 4 in the
    // example above.
    std::sscanf(line.c_str(), "%lld, %lld, %lld", &stream, &dts, &pts);
    timeline.pictures.push_back({pts, line.substr(start)});
  }
  return timeline;
}

}  // namespace

std::vector<std::string> ReferenceFrameMd5(const std::string& path, bool alpha, const std::string& stream,
                                           const std::string& decoder) {
  // ToolFrameMd5 puts this before -i, where -c:v selects a decoder; after the input it would name
  // an encoder.
  const std::string input = decoder.empty() ? "" : "-c:v " + decoder + " ";
  return ToolFrameMd5(path, DefaultConversion(alpha), input, stream);
}

std::vector<std::string> ToolFrameMd5(const std::string& path, const std::string& conversion,
                                      const std::string& inputOptions, const std::string& stream) {
  std::vector<std::string> hashes;
  // The range keeps the temporary timeline alive for the whole loop, so its strings can be moved
  // out instead of copied.
  for (ReferencePicture& picture : RunFrameMd5(path, conversion, stream, inputOptions, "").pictures) {
    hashes.push_back(std::move(picture.md5));
  }
  return hashes;
}

ReferenceTimeline ReferencePictures(const std::string& path, bool alpha) {
  // -copyts is an input-side option here and -enc_time_base an output-side one, hence the two
  // separate arguments, each with its closing space.
  return RunFrameMd5(path, DefaultConversion(alpha), "0:v:0", "-copyts ", "-enc_time_base -1 ");
}

int OutputStride(int width, int bytesPerPixel) { return PaddedRowBytes(width * bytesPerPixel); }

std::string PictureMd5(const void* pixels, int width, int height, int bytesPerPixel) {
  Md5 md5;
  const auto* row = static_cast<const uint8_t*>(pixels);
  const int stride = OutputStride(width, bytesPerPixel);
  const auto rowBytes = static_cast<size_t>(width * bytesPerPixel);
  // The stride steps over the padding while only the pixel bytes are hashed: a row 5 pixels wide
  // at 3 bytes hashes 15 bytes and advances 16. Widening `y` first keeps the offset of a large
  // picture from overflowing int.
  for (int y = 0; y < height; ++y) md5.Update(row + static_cast<size_t>(y) * stride, rowBytes);
  return md5.Hex();
}

std::string ProbeStream(const std::string& path, const std::string& kind, const std::string& entry) {
  // The output format drops section wrappers and key names, leaving the bare value on its line.
  const std::string probe = "ffprobe -v error -select_streams " + kind + ":0 -show_entries stream=" + entry +
                            " -of default=noprint_wrappers=1:nokey=1 " + ShellQuote(path);
  std::string output;
  OutputAbout(path, probe, &output);
  while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
  // ffprobe can print the value more than once, as for a stream that also belongs to a program, so
  // only the first line is kept.
  const size_t newline = output.find('\n');
  if (newline != std::string::npos) output.resize(newline);
  return output;
}

}  // namespace vorel::testing
