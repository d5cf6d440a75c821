// The tool's subcommands. Each takes the whole command line (its own arguments start at
// argv[2]) and returns the process exit code.
#pragma once

struct Subcommand {
  const char* name;
  const char* summary;
  const char* help;  // full help: usage line, description, options
  int (*run)(int argc, char** argv);
};

int RunInfo(int argc, char** argv);
int RunFrames(int argc, char** argv);
int RunAudio(int argc, char** argv);
int RunBench(int argc, char** argv);

extern const char kInfoHelp[];
extern const char kFramesHelp[];
extern const char kAudioHelp[];
extern const char kBenchHelp[];
