// vorelav bench FILE: the speed of the service on one file, as a table.
#include <cstdio>
#include <string>

#include "host/ServiceBench.h"
#include "host/TextTable.h"
#include "host/tool/Commands.h"
#include "host/tool/ToolSession.h"

// Times the service on one file and prints the results as a table. RunBench settles the command
// line first, then opens the file through a ToolSession and runs three measurements in turn on the
// session's one client, each filling its own result. Printing starts only after the last one has
// succeeded, so a failure never leaves half a table on standard output.
const char kBenchHelp[] =
    "usage: vorelav bench FILE [--frames N] [--samples N]\n"
    "\n"
    "Measures the service on FILE and prints a table: sequential frames per second with\n"
    "decode-ahead (each frame copied out of the shared memory), random-access latency of a\n"
    "frame fetch (median and 95th percentile) and the command round trip (median and 99th\n"
    "percentile).\n"
    "\n"
    "options:\n"
    "  --frames N    frames played in order (default: the whole file, at most 1000)\n"
    "  --samples N   random frames fetched (default: 100)\n"
    "  -h, --help    this help\n";

namespace {

// Accepts a whole string that is a number from 1 to the largest int. *value may be overwritten
// even when the answer is false: "0" stores 0 and is then refused.
bool ParsePositive(const std::string& text, int* value) {
  try {
    size_t used = 0;
    *value = std::stoi(text, &used);
    // stoi stops at the first character it cannot use, so "12x" gives 12 with used == 2 against a
    // size of 3, and is refused.
    return used == text.size() && *value > 0;
  } catch (...) {
    // stoi throws for text without a leading number, the empty string included, and for numbers
    // beyond int.
    return false;
  }
}

}  // namespace

int RunBench(int argc, char** argv) {
  Arguments args;
  const int parsed = ParseSubcommand(argc, argv, "bench", kBenchHelp,
                                     {{"--frames", nullptr, true}, {"--samples", nullptr, true}}, &args);
  if (parsed != kParsed) return parsed;
  // 0 means "not given"; it cannot clash with a user's value because ParsePositive refuses 0.
  int frames = 0;
  int samples = 100;
  if ((args.Value("--frames") && !ParsePositive(*args.Value("--frames"), &frames)) ||
      (args.Value("--samples") && !ParsePositive(*args.Value("--samples"), &samples))) {
    PrintError("bench: --frames and --samples take a number above 0");
    return kExitUsage;
  }
  if (args.positional.size() != 1) {
    PrintError("bench: expected one FILE (see vorelav bench --help)");
    return kExitUsage;
  }
  ToolSession session(args);
  if (const int code = session.OpenMedia(args.positional[0], ToolSession::Needs::Video); code != kExitOk) return code;
  AvClient& client = session.Client();
  int32_t frameCount = 0;
  // A successful reply with a count of 0 or less is turned into E_FAIL, so that Fail gets a
  // failing status to report.
  if (const HRESULT status = client.GetFrameCount(&frameCount); FAILED(status) || frameCount <= 0) {
    return session.Fail("the frame count cannot be read", FAILED(status) ? status : E_FAIL);
  }
  // Every frame below the count can be fetched, so the whole count is playable; a request past it
  // plays the count.
  if (frames == 0) frames = std::min(frameCount, 1000);

  PlaybackResult playback;
  // With --frames 5000 on a file of 300 frames this plays 300.
  if (const HRESULT status = MeasurePlayback(client, std::min(frames, frameCount), &playback); FAILED(status)) {
    return session.Fail("sequential playback failed at frame " + std::to_string(playback.frames), status);
  }
  LatencyStats random;
  // The literal 1 is the seed that the table's "seed 1" text names; change both together.
  if (const HRESULT status = MeasureRandomAccess(client, frameCount, samples, 1, &random); FAILED(status)) {
    return session.Fail("random access failed", status);
  }
  LatencyStats roundTrip;
  if (const HRESULT status = MeasureRoundTrip(client, 1000, &roundTrip); FAILED(status)) {
    return session.Fail("the round trip failed", status);
  }

  // The results of both getters are ignored, so the zeros give the heading defined numbers if a
  // getter writes nothing.
  int32_t width = 0, height = 0;
  (void)client.GetWidth(&width);
  (void)client.GetHeight(&height);
  std::printf("%s: %dx%d, %d frames\n\n", session.File().c_str(), width, height, frameCount);
  TextTable table;
  table.AddRow({"measure", "value", "unit", "detail"});
  table.AddRow({"sequential playback", TextTable::Number(playback.Fps(), 1), "fps",
                std::to_string(playback.frames) + " frames, decode-ahead with " + std::to_string(kPlaybackBuffers) +
                    " buffers"});
  table.AddRow({"random access median", TextTable::Number(random.median, 2), "ms",
                std::to_string(random.count) + " random frames, seed 1"});
  table.AddRow({"random access p95", TextTable::Number(random.p95, 2), "ms", ""});
  table.AddRow({"round trip median", TextTable::Number(roundTrip.median, 1), "us",
                std::to_string(roundTrip.count) + " GetWidth commands"});
  table.AddRow({"round trip p99", TextTable::Number(roundTrip.p99, 1), "us", ""});
  table.Print();
  return kExitOk;
}
