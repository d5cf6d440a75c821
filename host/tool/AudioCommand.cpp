// vorelav audio FILE -o OUT.wav [--start S] [--end S]: the audio stream, or a part of it, as a
// 16-bit PCM WAV file of any length, received window by window.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "host/ProgressBar.h"
#include "client/InTreeNames.h"
#include "host/WavWriter.h"
#include "host/TextTable.h"
#include "host/tool/Commands.h"
#include "host/tool/ToolSession.h"

const char kAudioHelp[] =
    "usage: vorelav audio FILE -o OUT.wav [--start SECONDS] [--end SECONDS] [--quiet]\n"
    "\n"
    "Decodes the audio stream of FILE in the service, window by window, and writes it as a 16-bit\n"
    "PCM WAV file with the stream's channels and sample rate; more than 4 GB of samples make an\n"
    "RF64 file. Progress goes to standard error.\n"
    "\n"
    "options:\n"
    "  -o, --output FILE   the WAV file to write (required)\n"
    "  --start SECONDS     from this time of the stream (default 0: its first sample)\n"
    "  --end SECONDS       up to this time (default: the end of the stream)\n"
    "  -q, --quiet         no progress\n"
    "  -h, --help          this help\n";

namespace {

// Sample frames a window asks for: as many as the service's region holds.
constexpr int32_t kWindowFrames = std::numeric_limits<int32_t>::max();

// A time in seconds from the command line: a number of 0 or more.
std::optional<double> Seconds(const std::optional<std::string>& text) {
  // An option not given counts as 0, which suits --start; for --end the caller must check first
  // that it was given.
  if (!text) return 0.0;
  char* end = nullptr;
  const double value = std::strtod(text->c_str(), &end);
  // An empty text needs its own test, since strtod then stops at the terminator as it does after a
  // full number. The finite test refuses "inf", "nan" and numbers too large for a double.
  if (text->empty() || *end != '\0' || !std::isfinite(value) || value < 0) return std::nullopt;
  return value;
}

}  // namespace

// Checks the arguments before opening the session, seeks once, then copies windows to the writer
// until --end or the end of the stream. Failures to read are reported through the session,
// failures to write with the output's path.
int RunAudio(int argc, char** argv) {
  Arguments args;
  const int parsed = ParseSubcommand(
      argc, argv, "audio", kAudioHelp,
      {{"--output", "-o", true}, {"--quiet", "-q", false}, {"--start", nullptr, true}, {"--end", nullptr, true}}, &args);
  if (parsed != kParsed) return parsed;
  if (args.positional.size() != 1 || !args.Value("--output")) {
    PrintError("audio: expected one FILE and -o OUT.wav (see vorelav audio --help)");
    return kExitUsage;
  }
  const std::optional<double> start = Seconds(args.Value("--start"));
  // -1 stands for no --end. It cannot clash with a given time, as Seconds refuses negative
  // numbers; an empty optional still means a malformed one.
  const std::optional<double> end = args.Has("--end") ? Seconds(args.Value("--end")) : std::optional<double>(-1.0);
  if (!start || !end || (*end >= 0 && *end <= *start)) {
    PrintError("audio: --start and --end take seconds, 0 or more, the end after the start");
    return kExitUsage;
  }
  const std::string output = *args.Value("--output");
  ToolSession session(args);
  if (const int code = session.OpenMedia(args.positional[0], ToolSession::Needs::Audio); code != kExitOk) return code;
  AvClient& client = session.Client();
  int32_t channels = 0;
  int32_t rate = 0;
  HRESULT status = client.GetChannels(&channels);
  if (SUCCEEDED(status)) status = client.GetSampleRate(&rate);
  if (FAILED(status)) return session.Fail("cannot be read", status);

  // Times become sample frames, rounded to the nearest: 1.5 s at 48000 Hz is frame 72000. The
  // frame at `last` is itself not written.
  const auto first = static_cast<int64_t>(std::llround(*start * rate));
  const int64_t last = *end >= 0 ? static_cast<int64_t>(std::llround(*end * rate)) : -1;  // -1: to the end
  // Without this check the cast to uint32_t below would wrap and seek to a much earlier frame.
  if (first > std::numeric_limits<uint32_t>::max()) {
    PrintError("audio: --start lies beyond the 2^32 sample frames a window can start at");
    return kExitUsage;
  }
  status = client.SeekAudio(static_cast<uint32_t>(first));
  if (FAILED(status)) return session.Fail("the audio cannot be decoded", status);

  // Progress counts the kilobytes of samples, of the length to --end or the stated length.
  ProgressBar progress("audio", "kB", 0, ProgressBar::ModeFor(args.Has("--quiet")));
  // Made only when the first window arrives, because the expected size needs that window's header.
  // While it is null, no audio has been received, which the check after the loop relies on.
  std::unique_ptr<WavFileWriter> writer;
  int64_t progressTotal = 0;
  int64_t position = first;
  for (;;) {
    // With --start 1 --end 3 at 48000 Hz the first request is for 96000 frames; if 40000 come
    // back, the next asks for 56000. The upper bound also keeps the cast to int32_t in range.
    const int64_t wanted = last < 0 ? kWindowFrames : std::min<int64_t>(last - position, kWindowFrames);
    if (wanted <= 0) break;
    AudioBlock window;
    status = client.ReadAudioWindow(static_cast<int32_t>(wanted), &window);
    if (status == kStatusAudioEnd) {
      // The end of the stream is a normal finish: the code after the loop completes the file only
      // on a success status.
      status = S_OK;
      break;
    }
    if (FAILED(status)) {
      progress.Finish();
      return session.Fail("the audio cannot be decoded", status);
    }
    if (!writer) {
      // The stated length counts from the start of the stream, so `first` is taken off. For 12 s
      // of 48000 Hz stereo from --start 2, that is 576000 - 96000 = 480000 frames, 1920000 bytes
      // or 1875 kB. The clamp to 0 keeps a start beyond the stated length from becoming a huge
      // unsigned size.
      const int64_t stated = last >= 0 ? last : static_cast<int64_t>(window.header.statedFrames);
      const uint64_t expected = static_cast<uint64_t>(std::max<int64_t>(stated - first, 0)) * channels * 2;
      progress.SetTotal(static_cast<int64_t>(expected / 1024));
      progressTotal = static_cast<int64_t>(expected / 1024);
      writer = std::make_unique<WavFileWriter>(output, channels, rate, expected);
      // A failure here skips Append and leaves the loop through the same check as a failed write.
      status = writer->Begin();
    }
    if (SUCCEEDED(status)) status = writer->Append(window.Samples(), window.SampleBytes());
    if (FAILED(status)) break;
    // Advances by the frames received, not those asked for, since a window may hold fewer.
    position += window.header.sampleFrames;
    // The stated length is a container's word: a stream that runs on past it raises the total.
    const auto done = static_cast<int64_t>(writer->DataBytes() / 1024);
    if (done > progressTotal) progress.SetTotal(progressTotal = done);
    progress.Update(done);
  }
  progress.Finish();
  if (SUCCEEDED(status) && !writer) {
    PrintError(session.File() + ": no audio to write: --start lies at or past the end of the stream");
    return kExitFailed;
  }
  // Runs only when all before it succeeded; its own failure is reported just below, like one from
  // Begin or Append.
  if (SUCCEEDED(status)) status = writer->Finish();
  if (FAILED(status)) {
    const std::string more = status == HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE)
                                 ? " (longer than its stated length and than a WAV file holds, 4 GB: give --end)"
                                 : "";
    PrintError(output + ": cannot be written: " + StatusTextWithWords(status) + more);
    return kExitFailed;
  }
  // Two bytes a sample: 1920000 bytes of stereo are 480000 sample frames.
  const int64_t frames = static_cast<int64_t>(writer->DataBytes() / (static_cast<uint64_t>(channels) * 2));
  std::printf("wrote %s, %s at %d Hz to %s\n", TextTable::Count(frames, "sample frame").c_str(),
              TextTable::Count(channels, "channel").c_str(), rate, output.c_str());
  return kExitOk;
}
