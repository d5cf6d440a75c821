// The benchmarks' 1080p sample: a 1920x1080 H.264 file of 10 s with B-frames and the encoder's
// default GOP of 250, made once with the ffmpeg tool and kept between runs in
// $VOREL_BENCH_CACHE (or $TMPDIR/vorel-bench-cache).
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace bench {

inline std::filesystem::path CacheDir() {
  const char* cache = std::getenv("VOREL_BENCH_CACHE");
  const char* tmp = std::getenv("TMPDIR");
  const std::filesystem::path dir = cache ? cache : std::string(tmp ? tmp : "/tmp") + "/vorel-bench-cache";
  std::filesystem::create_directories(dir);
  return dir;
}

// `file`, made once by the shell command `make`, which writes `partial`, then renamed into place:
// an interrupted run leaves no file that looks whole. Its path; empty when it cannot be made.
inline std::string MadeOnce(const std::filesystem::path& file, const std::filesystem::path& partial,
                            const std::string& make) {
  if (std::filesystem::exists(file)) return file.string();
  std::fprintf(stderr, "making %s ...\n", file.string().c_str());
  if (std::system(make.c_str()) != 0) return {};
  std::filesystem::rename(partial, file);
  return file.string();
}

// Path of the sample; empty when it cannot be made.
inline std::string SamplePath() {
  const std::filesystem::path dir = CacheDir();
  const std::filesystem::path file = dir / "h264-1920x1080-10s.mp4";
  const std::filesystem::path partial = dir / "h264-1920x1080-10s.partial.mp4";
  // Moving test pattern with fine grain, so that the stream costs what camera footage costs;
  // x264's defaults give B-frames and a GOP of 250.
  const std::string command =
      "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=1920x1080:rate=25:duration=10 "
      "-vf noise=alls=6:allf=t -c:v libx264 -preset veryfast -bf 3 -pix_fmt yuv420p '" +
      partial.string() + "'";
  return MadeOnce(file, partial, command);
}

// A 3840x2160 sample of 120 frames with B-frames, made once like the 1080p one: H.264 8-bit
// 4:2:0 (`hevc10` false) or HEVC 10-bit 4:2:0. Empty when it cannot be made.
inline std::string Sample2160Path(bool hevc10) {
  const std::filesystem::path dir = CacheDir();
  const std::string name = hevc10 ? "hevc10-3840x2160-120f" : "h264-3840x2160-120f";
  const std::filesystem::path file = dir / (name + ".mp4");
  const std::filesystem::path partial = dir / (name + ".partial.mp4");
  const std::string codec = hevc10 ? "-c:v libx265 -preset ultrafast -x265-params bframes=3:log-level=error "
                                     "-pix_fmt yuv420p10le"
                                   : "-c:v libx264 -preset veryfast -bf 3 -pix_fmt yuv420p";
  const std::string command =
      "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=3840x2160:rate=25 -frames:v 120 "
      "-vf noise=alls=6:allf=t " + codec + " '" + partial.string() + "'";
  return MadeOnce(file, partial, command);
}

// The sample repeated `copies` times without re-encoding, into `extension`'s container (a large
// file with the sample's pictures); kept in the cache like the sample. Empty when it cannot be made.
inline std::string RepeatedSample(int copies, const std::string& extension) {
  const std::string sample = SamplePath();
  if (sample.empty()) return {};
  const std::filesystem::path dir = CacheDir();
  const std::filesystem::path file = dir / ("h264-1080p-x" + std::to_string(copies) + "." + extension);
  if (std::filesystem::exists(file)) return file.string();
  const std::filesystem::path list = dir / "repeat-list.txt";
  {
    std::ofstream out(list);
    for (int i = 0; i < copies; ++i) out << "file '" << sample << "'\n";
  }
  const std::filesystem::path partial = dir / ("partial." + extension);
  const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y -f concat -safe 0 -i '" +
                              list.string() + "' -c copy '" + partial.string() + "'";
  return MadeOnce(file, partial, command);
}

// The sample, then the sample repeated `copies` times into MP4, Matroska and MPEG-TS. Empty, after
// a message naming `program`, when one cannot be made.
inline std::vector<std::string> SampleAndLargeFiles(int copies, const char* program) {
  const std::string sample = SamplePath();
  if (sample.empty()) {
    std::fprintf(stderr, "%s: the sample could not be made with ffmpeg\n", program);
    return {};
  }
  std::vector<std::string> files = {sample};
  for (const char* extension : {"mp4", "mkv", "ts"}) {
    const std::string file = RepeatedSample(copies, extension);
    if (file.empty()) {
      std::fprintf(stderr, "%s: the repeated file could not be made with ffmpeg\n", program);
      return {};
    }
    files.push_back(file);
  }
  return files;
}

// The options of the benchmarks over those files: --copies N and --runs N (each at least 1).
// False, after printing the usage, for anything else.
inline bool ParseCopiesAndRuns(int argc, char** argv, const char* program, int* copies, int* runs) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 < argc && arg == "--copies") {
      *copies = std::max(1, std::atoi(argv[++i]));
    } else if (i + 1 < argc && arg == "--runs") {
      *runs = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: %s [--copies N] [--runs N]\n", program);
      return false;
    }
  }
  return true;
}

}  // namespace bench
