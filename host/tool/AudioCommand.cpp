// vorelav audio FILE -o OUT.wav: the whole audio stream as a 16-bit PCM WAV file.
#include <cstdio>
#include <string>

#include "host/ProgressBar.h"
#include "client/InTreeNames.h"
#include "host/WavWriter.h"
#include "host/TextTable.h"
#include "host/tool/Commands.h"
#include "host/tool/ToolSession.h"

const char kAudioHelp[] =
    "usage: vorelav audio FILE -o OUT.wav [--quiet]\n"
    "\n"
    "Decodes the whole audio stream of FILE in the service and writes it as a 16-bit PCM WAV\n"
    "file with the stream's channels and sample rate. Progress goes to standard error.\n"
    "\n"
    "options:\n"
    "  -o, --output FILE   the WAV file to write (required)\n"
    "  -q, --quiet         no progress\n"
    "  -h, --help          this help\n";

int RunAudio(int argc, char** argv) {
  Arguments args;
  const int parsed = ParseSubcommand(argc, argv, "audio", kAudioHelp,
                                     {{"--output", "-o", true}, {"--quiet", "-q", false}}, &args);
  if (parsed != kParsed) return parsed;
  if (args.positional.size() != 1 || !args.Value("--output")) {
    PrintError("audio: expected one FILE and -o OUT.wav (see vorelav audio --help)");
    return kExitUsage;
  }
  const std::string output = *args.Value("--output");
  ToolSession session(args);
  if (const int code = session.OpenMedia(args.positional[0], ToolSession::Needs::Audio); code != kExitOk) return code;

  // The block's size is known once the first chunk has arrived, after the whole stream has been
  // decoded; progress then counts the kilobytes received.
  ProgressBar progress("audio", "kB", 0, ProgressBar::ModeFor(args.Has("--quiet")));
  AudioBlock block;
  const HRESULT status = session.Client().ReadAudio(&block, [&](int64_t done, int64_t total) {
    progress.SetTotal(total / 1024);
    progress.Update(done / 1024);
  });
  progress.Finish();
  if (FAILED(status)) return session.Fail("the audio cannot be decoded", status);
  if (const HRESULT saved = WriteWav(output, block); FAILED(saved)) {
    PrintError(output + ": cannot be written: " + StatusTextWithWords(saved));
    return kExitFailed;
  }
  std::printf("wrote %s, %s at %d Hz to %s\n", TextTable::Count(block.header.sampleFrames, "sample frame").c_str(),
              TextTable::Count(block.header.channels, "channel").c_str(), block.header.sampleRate, output.c_str());
  return kExitOk;
}
