// vorelav: the command-line host of the decoding service.
#include <cstdio>
#include <string>

#include "host/Terminal.h"
#include "host/tool/Commands.h"
#include "host/tool/ToolSession.h"

namespace {

// One table drives the tool: main finds the command here and runs its function, and the usage text
// and per-command help come from the same rows, so a new row reaches all three.
const Subcommand kSubcommands[] = {
    {"info", "print every property of a media file", kInfoHelp, RunInfo},
    {"frames", "write video frames as PNG or BMP images", kFramesHelp, RunFrames},
    {"audio", "write the whole audio stream as a WAV file", kAudioHelp, RunAudio},
    {"bench", "measure playback, random access and command round trip", kBenchHelp, RunBench},
};

void PrintUsage(std::FILE* out) {
  std::fputs(
      "usage: vorelav COMMAND [ARGS...]\n"
      "\n"
      "Decodes media files in the VorelAvSvc service process and writes what it delivers.\n"
      "\n"
      "commands:\n",
      out);
  // Names are padded to eight columns so that the summaries line up.
  for (const Subcommand& command : kSubcommands) std::fprintf(out, "  %-8s %s\n", command.name, command.summary);
  std::fputs(
      "\n"
      "Run vorelav COMMAND --help for the arguments of a command. Every command takes\n"
      "--service PATH to use another service executable than VorelAvSvc beside vorelav.\n"
      "vorelav --version prints the version.\n"
      "\n"
      "exit codes: 0 success, 1 the work failed, 2 bad command line, 3 input file missing or\n"
      "unreadable, 4 not a media file (or without the stream needed), 5 service not found or not\n"
      "started, 6 service died or stopped answering, 128+N interrupted by signal N.\n",
      out);
}

}  // namespace

int main(int argc, char** argv) {
  // Ctrl-C ends the service child before the tool exits.
  host::InstallInterruptHandler();
  // Without a command there is no argv[1] to read; the usage then goes to standard error with exit
  // code 2, whereas requested help goes to standard output with 0.
  if (argc < 2) {
    PrintUsage(stderr);
    return kExitUsage;
  }
  const std::string name = argv[1];
  if (name == "--version") {
    std::printf("vorelav %s\n", VOREL_VERSION);
    return kExitOk;
  }
  if (name == "--help" || name == "-h" || name == "help") {
    // "vorelav help frames" has argc 3 and prints that command's help; an unknown name falls
    // through to the general usage, still with exit code 0.
    if (argc > 2) {
      for (const Subcommand& command : kSubcommands) {
        // The std::string makes this compare text, not two pointers.
        if (argv[2] == std::string(command.name)) {
          std::fputs(command.help, stdout);
          return kExitOk;
        }
      }
    }
    PrintUsage(stdout);
    return kExitOk;
  }
  for (const Subcommand& command : kSubcommands) {
    // The arguments are passed unshifted: argv[1] is still the command's name.
    if (name == command.name) return command.run(argc, argv);
  }
  PrintError("unknown command '" + name + "' (see vorelav --help)");
  return kExitUsage;
}
