// vorelav frames FILE -o DIR [--range A:B[:STEP]] [--format png|bmp]: frames as image files.
#include <algorithm>
#include <cstdio>
#include <thread>
#include <filesystem>
#include <optional>
#include <string>

#include "host/FrameRange.h"
#include "host/ImageWriteQueue.h"
#include "host/ImageWriter.h"
#include "host/ProgressBar.h"
#include "host/ServiceBench.h"
#include "host/TextTable.h"
#include "client/InTreeNames.h"
#include "host/tool/Commands.h"
#include "host/tool/ToolSession.h"

// Writes a range of a video's frames as numbered image files. RunFrames checks all options before
// it opens the session, since the frame count, and with it the real extent of the range, is known
// only from the opened file. One loop then fetches frames on this thread and hands each to an
// ImageWriteQueue, whose workers encode and save while the next frame is fetched. Write failures
// are collected from the queue at the end, so its Finish has to come before the success message.
const char kFramesHelp[] =
    "usage: vorelav frames FILE -o DIR [--range A:B[:STEP]] [--by-picture] [--format png|bmp]\n"
    "                      [--pixel-format bgr|rgb|gray|bgr48|rgb48] [--size WxH]\n"
    "                      [--orientation coded|display] [--conversion exact|fast] [--quiet]\n"
    "\n"
    "Writes the video frames of FILE as image files DIR/frame_NNNNNN.png (or .bmp), named by\n"
    "frame number, creating DIR when needed. 32-bit frames keep their alpha channel. Frames are\n"
    "decoded ahead while earlier ones are written. Progress goes to standard error: a bar on a\n"
    "terminal, plain lines otherwise.\n"
    "\n"
    "options:\n"
    "  -o, --output DIR      the folder for the images (required)\n"
    "  --range A:B[:STEP]    frames A, A+STEP, ... below B (B not included); A alone is one\n"
    "                        frame; A: runs to the last frame (default: every frame); a\n"
    "                        negative A or B counts from the end (-1 is the last frame)\n"
    "  --by-picture          number frames by picture: frame n is the n-th picture, the count\n"
    "                        is the number of pictures (default: by time, frame n is the picture\n"
    "                        on screen n frame durations after the first, one per time slot)\n"
    "  --format png|bmp      the image format (default: png)\n"
    "  --pixel-format F      the frames' layout: bgr (default), rgb, gray, or bgr48 and rgb48\n"
    "                        with 16 bits per channel (16-bit PNG; not with bmp)\n"
    "  --size WxH            frames scaled to W x H pixels (default: the picture's own size)\n"
    "  --orientation O       coded (default: as stored) or display (upright by the stream's\n"
    "                        display matrix)\n"
    "  --conversion C        exact (default: bicubic, accurate rounding) or fast (bicubic)\n"
    "  -q, --quiet           no progress\n"
    "  -h, --help            this help\n";

namespace {

// The number is padded to at least six digits, so 42 gives frame_000042.png and names sort in
// frame order up to 999999; longer numbers simply get wider, and the buffer has room for any
// int32_t.
std::string FramePath(const std::filesystem::path& dir, int32_t number, ImageFormat format) {
  char name[64];
  std::snprintf(name, sizeof name, "frame_%06d.%s", number, ImageExtension(format));
  return (dir / name).string();
}

// The frame options; false with the reason in *error for a value outside them.
bool ParseFrameChoices(const Arguments& args, FrameChoices* choices, std::string* error) {
  // An option that is not given leaves its field at the default from FrameChoices. On a bad value
  // the fields set by earlier options stay changed, so the caller must drop *choices when this
  // returns false.
  if (auto text = args.Value("--pixel-format")) {
    const std::pair<const char*, AvPixelFormat> names[] = {{"bgr", AvPixelFormat::Bgr},
                                                           {"rgb", AvPixelFormat::Rgb},
                                                           {"gray", AvPixelFormat::Gray},
                                                           {"bgr48", AvPixelFormat::Bgr48},
                                                           {"rgb48", AvPixelFormat::Rgb48}};
    // The comparison is of whole strings and case-sensitive: "BGR" or "bgr4" matches nothing and
    // ends at std::end.
    const auto* found = std::find_if(std::begin(names), std::end(names), [&](const auto& n) { return *text == n.first; });
    if (found == std::end(names)) {
      *error = "unknown pixel format '" + *text + "' (bgr, rgb, gray, bgr48 or rgb48)";
      return false;
    }
    choices->layout = found->second;
  }
  if (auto text = args.Value("--size")) {
    unsigned width = 0;
    unsigned height = 0;
    char extra = 0;
    // Exactly two conversions must succeed: "640x" gives one, and "640x480p" gives three because
    // %c catches the trailing character. The upper bound also keeps the casts to int32_t below
    // within range.
    if (std::sscanf(text->c_str(), "%ux%u%c", &width, &height, &extra) != 2 || width < 1 || height < 1 ||
        width > 65535 || height > 65535) {
      *error = "bad size '" + *text + "' (WxH, each 1 to 65535)";
      return false;
    }
    choices->width = static_cast<int32_t>(width);
    choices->height = static_cast<int32_t>(height);
  }
  if (auto text = args.Value("--orientation")) {
    if (*text != "coded" && *text != "display") {
      *error = "unknown orientation '" + *text + "' (coded or display)";
      return false;
    }
    // Only the two accepted words get here, so anything other than "display" is "coded"; a new
    // word needs a change in the check and in this choice.
    choices->orientation = *text == "display" ? AvOrientation::Display : AvOrientation::Coded;
  }
  if (auto text = args.Value("--conversion")) {
    if (*text != "exact" && *text != "fast") {
      *error = "unknown conversion '" + *text + "' (exact or fast)";
      return false;
    }
    choices->conversion = *text == "fast" ? AvConversion::Fast : AvConversion::Exact;
  }
  return true;
}

}  // namespace

int RunFrames(int argc, char** argv) {
  Arguments args;
  const int parsed = ParseSubcommand(argc, argv, "frames", kFramesHelp,
                                     {{"--output", "-o", true},
                                      {"--range", nullptr, true},
                                      {"--by-picture", nullptr, false},
                                      {"--format", nullptr, true},
                                      {"--pixel-format", nullptr, true},
                                      {"--size", nullptr, true},
                                      {"--orientation", nullptr, true},
                                      {"--conversion", nullptr, true},
                                      {"--quiet", "-q", false}},
                                     &args);
  if (parsed != kParsed) return parsed;
  if (args.positional.size() != 1 || !args.Value("--output")) {
    PrintError("frames: expected one FILE and -o DIR (see vorelav frames --help)");
    return kExitUsage;
  }
  FrameRange range;
  std::string error;
  if (auto text = args.Value("--range")) {
    // This parsed holds the range and hides the int of the same name above; the copy into range is
    // what outlives the block.
    auto parsed = ParseFrameRange(*text, &error);
    if (!parsed) {
      PrintError("frames: " + error);
      return kExitUsage;
    }
    range = *parsed;
  }
  ImageFormat format = ImageFormat::Png;
  if (auto text = args.Value("--format")) {
    if (*text == "bmp") {
      format = ImageFormat::Bmp;
    } else if (*text != "png") {
      PrintError("frames: unknown format '" + *text + "' (png or bmp)");
      return kExitUsage;
    }
  }
  FrameChoices choices;
  if (!ParseFrameChoices(args, &choices, &error)) {
    PrintError("frames: " + error);
    return kExitUsage;
  }
  // This depends on two options at once, so it waits until both are parsed, yet still comes before
  // the service is started.
  if (format == ImageFormat::Bmp && (choices.layout == AvPixelFormat::Bgr48 || choices.layout == AvPixelFormat::Rgb48)) {
    PrintError("frames: 16-bit channels need --format png");
    return kExitUsage;
  }
  ToolSession session(args);
  const AvFrameNumbering numbering = args.Has("--by-picture") ? AvFrameNumbering::ByPicture : AvFrameNumbering::ByTime;
  // OpenMedia prints its own message on failure, so its exit code is passed on without another
  // one. The layout, size and orientation are set on the service before the file is opened.
  if (const int code = session.OpenMedia(args.positional[0], ToolSession::Needs::Video, numbering, choices);
      code != kExitOk) {
    return code;
  }
  AvClient& client = session.Client();
  int32_t frameCount = 0;
  if (const HRESULT status = client.GetFrameCount(&frameCount); FAILED(status)) {
    return session.Fail("the frame count cannot be read", status);
  }
  const int32_t total = range.CountIn(frameCount);
  if (total == 0) {
    // Which frames exist is a fact of the file, not of the command line.
    const std::string last = frameCount > 0 ? "its last frame is " + std::to_string(frameCount - 1) : "it has no frames";
    const std::string asked =
        !range.single ? "the range " + *args.Value("--range") + " holds no frame"
                      : "frame " + std::to_string(range.first) + (range.first < 0 ? " is before the first frame" : " is past the end");
    PrintError(session.File() + ": " + asked + ": " + last + " (" + TextTable::Count(frameCount, "frame") + ")");
    return kExitFailed;
  }
  // The loop adds multiples of the step to range.first and passes the sum straight to Fetch, so
  // bounds counted from the end must be resolved against the frame count before it runs.
  range = range.In(frameCount);

  const std::filesystem::path dir = *args.Value("--output");
  std::error_code dirError;
  // The error_code overload reports a failure instead of throwing, creates missing parent folders
  // too, and does not treat an existing folder as an error.
  std::filesystem::create_directories(dir, dirError);
  if (dirError || !std::filesystem::is_directory(dir)) {
    PrintError(dir.string() + ": cannot create the output folder: " + dirError.message());
    return kExitFailed;
  }

  // Decode-ahead pays off when the frames asked for follow closely; with a wide step every
  // fetch would seek anyway and the thread would only decode frames that are dropped.
  const bool decodeAhead = total > 1 && range.step <= kPlaybackBuffers;
  // The ring has to be running before the first Fetch. A single frame never starts it, as there is
  // nothing to decode ahead.
  if (decodeAhead) {
    if (const HRESULT status = StartPlaybackRing(client); FAILED(status)) {
      return session.Fail("decode-ahead cannot start", status);
    }
  }

  // Images are encoded on worker threads while the next frames are fetched; what waits for a
  // worker is a copy of its frame, at most about 256 MB of them.
  const int threads = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 16u));
  const auto frameBytes = static_cast<int64_t>(client.FrameShape().Size());
  // How many frames fit in 256 MB (268435456 bytes), held between 1 and the thread count. With 8
  // threads, frames of 6000000 bytes would allow 44 and are capped at 8, while frames of 50000000
  // bytes allow 5. The lower bound lets a frame larger than the budget through, and the inner max
  // prevents a division by zero.
  const int pending = static_cast<int>(std::clamp<int64_t>((256 << 20) / std::max<int64_t>(frameBytes, 1), 1, threads));
  ImageWriteQueue writer(threads, pending);
  ProgressBar progress("frames", "frames", total, ProgressBar::ModeFor(args.Has("--quiet")));
  // Counts the frames handed to the writer; it is declared outside the loop because the closing
  // message reports it.
  int32_t queued = 0;
  for (; queued < total; ++queued) {
    // The product is taken in 64 bits so that it cannot overflow before the cast. With first 10
    // and step 5, the fourth pass (queued 3) asks for frame 25.
    const auto number = static_cast<int32_t>(range.first + static_cast<int64_t>(queued) * range.step);
    FrameView frame;
    const HRESULT status = client.Fetch(number, &frame);
    // Only E_FAIL in a range without an end, after at least one frame was queued, ends the loop
    // quietly. An explicit end, another status or a missing first frame is an error.
    if (FAILED(status)) {
      // The frame count comes from the stream's duration and may promise a frame or two more
      // than the stream holds: without an explicit end the range stops at the first missing one.
      if (!range.end && status == E_FAIL && queued > 0) break;
      (void)writer.Finish();
      // Progress and the error message both go to standard error, so the bar is ended before Fail
      // prints.
      progress.Finish();
      return session.Fail("frame " + std::to_string(number) + " cannot be decoded", status);
    }
    // A failed Submit prints nothing here: leaving the loop leads to Finish below, which is asked
    // for the status and the path to report.
    if (FAILED(writer.Submit(FramePath(dir, number, format), frame, format, choices.layout))) break;
    // Progress follows the images written rather than the frames fetched, so it may trail queued.
    progress.Update(writer.Written());
  }
  // Both breaks and the normal end of the loop come through here. The result can be ignored,
  // because no more frames are fetched.
  if (decodeAhead) (void)client.StopDecodeAhead();
  std::string failedPath;
  const HRESULT saved = writer.Finish(&failedPath);
  // Workers may have finished images since the last update in the loop, so the count is taken
  // again once the queue is done.
  progress.Update(writer.Written());
  progress.Finish();
  if (FAILED(saved)) {
    PrintError(failedPath + ": cannot be written: " + StatusTextWithWords(saved));
    return kExitFailed;
  }
  // queued rather than total is printed: if an open range promised 300 frames and the last was
  // missing, this says 299.
  std::printf("wrote %s to %s\n", TextTable::Count(queued, "frame").c_str(), dir.string().c_str());
  return kExitOk;
}
