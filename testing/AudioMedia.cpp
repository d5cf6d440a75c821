// Test support: audio media and the reference decode of the ffmpeg tool.
#include "testing/AudioMedia.h"

#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "testing/FileCache.h"
#include "testing/MediaFiles.h"
#include "testing/RunCommand.h"

namespace vorel::testing {
namespace {

// Only for ReferenceS16, which runs ffmpeg outside a file maker; MediaFromArguments hands its
// failure to CachedFile, which aborts there.
[[noreturn]] void Fail(const std::string& command, const std::string& output) {
  std::fprintf(stderr, "ffmpeg failed: %s\n%s\n", command.c_str(), output.c_str());
  std::abort();
}

}  // namespace

std::string MediaFromArguments(const std::string& name, const std::string& arguments) {
  // Name and arguments are both in the key, so changed arguments make a new file instead of
  // finding the old one.
  return CachedFile("arguments\n" + name + "\n" + arguments, name, [&](const std::string& partial) {
    const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y " + arguments + " " +
                                ShellQuote(partial) + " 2>&1";
    std::string output;
    // An empty string tells CachedFile that the file was made; any other text is printed before it
    // aborts.
    return RunCommand(command, &output) == 0 ? std::string() : command + "\n" + output;
  });
}

// The bar separates the two channels' expressions; the single quotes keep the shell from taking it
// for a pipe.
std::string StereoTone48k(int seconds) {
  return "-f lavfi -i aevalsrc='0.5*sin(440*2*PI*t)|0.3*sin(1000*2*PI*t)':s=48000:d=" + std::to_string(seconds) + " ";
}

std::vector<std::string> AudioWindowMedia() {
  // The phase (200+150t)t gives a momentary frequency of 200+300t Hz: the left channel climbs from
  // 200 to 3200 Hz in 10 s, so samples from a wrong position show.
  const std::string sweep =
      "-f lavfi -i aevalsrc='0.4*sin(2*PI*(200+150*t)*t)|0.3*sin(1000*2*PI*t)+0.1*sin(2*PI*(3000+200*t)*t)':s=48000:d=10 ";
  const struct {
    const char* name;
    std::string arguments;
  } files[] = {
      {"sweep_10s.mp3", sweep + "-c:a libmp3lame"},
      {"sweep_10s.ogg", sweep + "-c:a libopus"},
      {"sweep_10s.flac", sweep + "-c:a flac"},
      {"sweep_10s.wav", sweep + "-c:a pcm_s16le"},
      {"sweep_h264_aac.mp4", "-f lavfi -i testsrc2=size=320x240:rate=25:duration=10 " + sweep +
                                 "-c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -shortest"},
  };
  std::vector<std::string> paths;
  for (const auto& file : files) {
    // Asked first, since MediaFromArguments would abort the whole process over a missing encoder.
    if (Makeable(file.name, file.arguments)) paths.push_back(MediaFromArguments(file.name, file.arguments));
  }
  return paths;
}

std::vector<char> ReferenceS16(const std::string& path) {
  // Standard output carries the samples, so error messages are not merged into it here.
  const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -i " + ShellQuote(path) +
                              " -map 0:a:0 -f s16le -acodec pcm_s16le -";
  std::string output;
  if (OutputAbout(path, command, &output) != 0) Fail(command, output);
  return std::vector<char>(output.begin(), output.end());
}

size_t SamplesOffTheReference(const char* samples, const std::vector<char>& reference) {
  const int allowed = kWindowsMedia ? 1 : 0;
  size_t off = 0;
  // Counts bytes, two per sample, each channel on its own; an odd last byte is skipped (5 bytes
  // compare two samples). `samples` must hold at least as many bytes as the reference.
  for (size_t i = 0; i + 1 < reference.size(); i += 2) {
    int16_t ours = 0;
    int16_t theirs = 0;
    // Copied because a char buffer need not be aligned for int16_t.
    std::memcpy(&ours, samples + i, 2);
    std::memcpy(&theirs, reference.data() + i, 2);
    if (std::abs(ours - theirs) > allowed) ++off;
  }
  return off;
}

std::vector<unsigned> AudioHeader(unsigned frames, unsigned channels, unsigned sampleRate) {
  return {32, frames, channels, 16, sampleRate, 1, 0, 0};
}

}  // namespace vorel::testing
