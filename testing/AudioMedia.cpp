// Test support: audio media and the reference decode of the ffmpeg tool.
#include "testing/AudioMedia.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "testing/MediaFiles.h"
#include "testing/RunCommand.h"

namespace vorel::testing {
namespace {

[[noreturn]] void Fail(const std::string& command, const std::string& output) {
  std::fprintf(stderr, "ffmpeg failed: %s\n%s\n", command.c_str(), output.c_str());
  std::abort();
}

}  // namespace

std::string MediaFromArguments(const std::string& name, const std::string& arguments) {
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);
  const std::string path = CacheDir() + "/" + name;
  if (std::filesystem::exists(path)) return path;
  // Made under a temporary name with the same extension, so a half-made file is never used.
  const std::string partial = CacheDir() + "/part-" + name;
  const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y " + arguments + " " +
                              ShellQuote(partial) + " 2>&1";
  std::string output;
  if (RunCommand(command, &output) != 0) Fail(command, output);
  std::filesystem::rename(partial, path);
  return path;
}

std::string StereoTone48k(int seconds) {
  return "-f lavfi -i aevalsrc='0.5*sin(440*2*PI*t)|0.3*sin(1000*2*PI*t)':s=48000:d=" + std::to_string(seconds) + " ";
}

std::vector<char> ReferenceS16(const std::string& path) {
  const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -i " + ShellQuote(path) +
                              " -map 0:a:0 -f s16le -acodec pcm_s16le -";
  std::string output;
  if (RunCommand(command, &output) != 0) Fail(command, output);
  return std::vector<char>(output.begin(), output.end());
}

std::vector<unsigned> AudioHeader(unsigned frames, unsigned channels, unsigned sampleRate) {
  return {32, frames, channels, 16, sampleRate, 1, 0, 0};
}

}  // namespace vorel::testing
