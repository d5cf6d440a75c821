// Soak and load driver for the real service, printing tables:
//  - cycles of Open, a few fetches with decode-ahead and Close on a handful of files in one
//    service: its resident memory, open descriptors and threads after the first 100 cycles and
//    after all of them;
//  - services at once, each decoding a different file to the end with decode-ahead, every frame
//    compared with the ffmpeg tool's decode.
// Usage: Soak_bench [--cycles N] [--parallel N] [--service PATH]
// The service's descriptors and threads are read from /proc: Linux only.
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "client/InTreeNames.h"
#include "platform/Process.h"
#include "host/TextTable.h"
#include "testing/FrameMd5.h"
#include "testing/RunCommand.h"

namespace {

using vorel::testing::PictureMd5;
using vorel::testing::ShellQuote;

// A count of zero or less makes main skip that run; each flag overrides one default.
struct Options {
  int cycles = 10000;
  int parallel = 16;
  std::string servicePath;  // empty: VorelAvSvc beside this driver
};

// Generous time-outs: a service under valgrind answers and ends slowly, and a driver can wait.
AvClientOptions ClientOptions(const Options& options) {
  AvClientOptions client;
  client.servicePath = options.servicePath;
  client.replyTimeoutMs = 120000;
  client.longReplyTimeoutMs = 600000;
  client.exitTimeoutMs = 300000;
  return client;
}

// Makes `name` in `dir` with `ffmpeg <arguments> <path>` once (a failed run leaves nothing);
// empty on failure.
std::string MakeMedia(const std::string& dir, const std::string& name, const std::string& arguments) {
  const std::string path = dir + "/" + name;
  // A file left by an earlier run is reused by name alone, without comparing the arguments it was
  // made with, so a changed recipe needs a new name or an emptied directory.
  if (std::filesystem::exists(path)) return path;
  // The prefix goes in front so that the extension stays last, because ffmpeg picks the container
  // from it. The final name appears only through the rename, so a half-written file is never taken
  // for a finished one.
  const std::string partial = dir + "/partial-" + name;
  const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y " + arguments + " " + ShellQuote(partial);
  std::error_code error;
  // The rename runs only once ffmpeg has returned 0. The comma expression then yields the error
  // code, which is true when the rename failed.
  if (std::system(command.c_str()) != 0 || (std::filesystem::rename(partial, path, error), error)) {
    std::filesystem::remove(partial, error);
    return std::string();
  }
  return path;
}

// Per-frame MD5s of the ffmpeg tool's decode to BGR24 or BGRA (rows unpadded), in output order.
std::vector<std::string> ReferenceMd5(const std::string& path, bool alpha) {
  // Passthrough keeps ffmpeg from repeating or dropping frames to hold a constant rate, so entry i
  // of the result belongs to the i-th decoded picture, which is how DecodeToTheEnd indexes it.
  const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -i " + ShellQuote(path) +
                              " -map 0:v:0 -fps_mode passthrough -pix_fmt " + (alpha ? "bgra" : "bgr24") +
                              " -sws_flags bicubic+accurate_rnd -f framemd5 -";
  std::vector<std::string> hashes;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return hashes;
  char line[512];
  while (std::fgets(line, sizeof line, pipe)) {
    // Header lines of framemd5 start with a hash sign. In the frame lines the MD5 is the last
    // comma-separated field, and it is stripped of blanks and the line end because it is later
    // compared as a whole string.
    if (line[0] == '#') continue;
    std::string text(line);
    const size_t comma = text.rfind(',');
    if (comma == std::string::npos) continue;
    std::string hash = text.substr(comma + 1);
    hash.erase(0, hash.find_first_not_of(' '));
    hash.erase(hash.find_last_not_of(" \r\n") + 1);
    hashes.push_back(hash);
  }
  pclose(pipe);
  return hashes;
}

// Uses the error-code overloads, so a directory that is missing or vanishes during the walk, as
// under /proc when the process ends, gives -1 instead of an exception.
int CountEntries(const std::string& dir) {
  std::error_code error;
  int count = 0;
  for (auto it = std::filesystem::directory_iterator(dir, error); !error && it != std::filesystem::directory_iterator();
       it.increment(error))
    ++count;
  return error ? -1 : count;
}

int ThreadCount(uint32_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  return -1;
}

// Readings of the service after `cycles` cycles; -1 in descriptors or threads means that /proc
// could not be read.
struct Snapshot {
  int cycles = 0;
  uint64_t resident = 0;
  int descriptors = 0;
  int threads = 0;
};

Snapshot Take(uint32_t pid, int cycles) {
  // The initialisers follow the field order of Snapshot, so reordering the fields means reordering
  // these too.
  return {cycles, platform::ProcessResidentBytes(pid), CountEntries("/proc/" + std::to_string(pid) + "/fd"), ThreadCount(pid)};
}

std::string Hex(HRESULT status) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(status));
  return text;
}

// One cycle: Open, 4 buffers, decode-ahead, 5 fetches, stop, Close.
HRESULT Cycle(AvClient& client, const std::string& path) {
  // `status` keeps the first failure, and each later step up to the fetches runs only while it is
  // still a success.
  HRESULT status = client.Open(path);
  if (SUCCEEDED(status)) status = client.AllocateBuffers(4);
  if (SUCCEEDED(status)) status = client.StartDecodeAhead();
  for (int frame = 0; SUCCEEDED(status) && frame < 5; ++frame) {
    FrameView view;
    status = client.Fetch(frame, &view);
  }
  // Stop and Close run even after a failed step, so that the next cycle does not begin with this
  // file still open. Their own results count only when everything before them succeeded, Stop's
  // ahead of Close's.
  const HRESULT stopped = client.StopDecodeAhead();
  const HRESULT closed = client.Close();
  if (SUCCEEDED(status)) status = FAILED(stopped) ? stopped : closed;
  return status;
}

// One client, and so one service process, lives through all the cycles; that lets small leaks add
// up in the snapshots. Returns 0 only if no cycle failed.
int RunCycles(const Options& options, const std::vector<std::string>& files) {
  AvClientOptions clientOptions = ClientOptions(options);
  AvClient client(clientOptions);
  if (FAILED(client.Start())) {
    std::fprintf(stderr, "soak: cannot start the service: %s\n", client.FailureText().c_str());
    return 1;
  }
  const uint32_t pid = client.ServiceProcessId();
  std::vector<Snapshot> snapshots{Take(pid, 0)};
  int failures = 0;
  HRESULT firstFailure = S_OK;
  for (int cycle = 1; cycle <= options.cycles; ++cycle) {
    // Takes the files in turn: with five files, cycle 1 uses index 1 and cycle 5 wraps to index 0.
    const HRESULT status = Cycle(client, files[static_cast<size_t>(cycle) % files.size()]);
    if (FAILED(status)) {
      if (failures++ == 0) firstFailure = status;
      // A failed cycle is counted and the run goes on as long as the service is connected. Once
      // the connection is lost the loop ends without a further snapshot.
      if (client.State() != ServiceState::Connected) break;
    }
    // With 100 cycles or fewer this adds a single snapshot, because both conditions meet at cycle
    // 100 or only the second is ever reached.
    if (cycle == 100 || cycle == options.cycles) snapshots.push_back(Take(pid, cycle));
  }
  client.Shutdown();

  std::printf("Soak: %d cycles of Open, 4 buffers, decode-ahead, 5 fetches, Close over %zu files\n",
              options.cycles, files.size());
  TextTable table;
  table.AddRow({"after cycles", "resident MiB", "open fds", "threads"});
  for (const Snapshot& s : snapshots)
    table.AddRow({std::to_string(s.cycles), TextTable::Number(s.resident / 1048576.0, 1), std::to_string(s.descriptors),
                  std::to_string(s.threads)});
  table.Print();
  // Three snapshots exist only when more than 100 cycles ran to the end: at the start, after 100
  // and after all. Index 1 is then the one after 100, which leaves the service's start-up growth
  // out of the comparison.
  if (snapshots.size() >= 3) {
    const Snapshot& first = snapshots[1];
    const Snapshot& last = snapshots.back();
    // The subtraction is done in double because the sizes are unsigned and memory may shrink. From
    // 50 MiB to 52 MiB gives +4.0 %.
    const double growth = first.resident ? 100.0 * (static_cast<double>(last.resident) - first.resident) / first.resident : 0;
    std::printf("resident memory after all against after 100: %+.1f %%; fds %+d; threads %+d\n", growth,
                last.descriptors - first.descriptors, last.threads - first.threads);
  }
  std::printf("failed cycles: %d%s\n\n", failures, failures ? (" (first " + Hex(firstFailure) + ")").c_str() : "");
  return failures == 0 ? 0 : 1;
}

struct ParallelResult {
  std::string file;
  int frames = 0;
  int exact = 0;
  std::string failure;
};

// Decodes the whole file with decode-ahead in a service of its own, comparing every frame.
void DecodeToTheEnd(const Options& options, const std::string& path, ParallelResult* result) {
  result->file = std::filesystem::path(path).filename().string();
  AvClientOptions clientOptions = ClientOptions(options);
  AvClient client(clientOptions);
  HRESULT status = client.Start();
  if (SUCCEEDED(status)) status = client.Open(path);
  int32_t count = 0;
  int32_t bits = 0;
  if (SUCCEEDED(status)) status = client.GetFrameCount(&count);
  if (SUCCEEDED(status)) status = client.GetBitsPerPixel(&bits);
  // The reference must have the service's own pixel layout for the hashes to match: 32 bits per
  // pixel selects BGRA, anything else BGR24.
  const std::vector<std::string> reference = ReferenceMd5(path, bits == 32);
  if (SUCCEEDED(status)) status = client.AllocateBuffers(8);
  if (SUCCEEDED(status)) status = client.StartDecodeAhead();
  // The loop is bounded by ffmpeg's frame count, not the service's; a difference between the two
  // is reported at the end as a failure.
  const int frames = static_cast<int>(reference.size());
  for (int frame = 0; SUCCEEDED(status) && frame < frames; ++frame) {
    FrameView view;
    status = client.Fetch(frame, &view);
    if (FAILED(status)) break;
    ++result->frames;
    const std::string md5 = PictureMd5(view.pixels, view.width, view.height, view.bitsPerPixel / 8);
    if (md5 == reference[static_cast<size_t>(frame)]) ++result->exact;
  }
  if (SUCCEEDED(status)) status = client.StopDecodeAhead();
  if (SUCCEEDED(status)) status = client.Close();
  client.Shutdown();
  // Only one cause is kept, a failed call ahead of a missing reference and that ahead of a wrong
  // count. Inexact frames are not put here; RunParallel finds them by comparing `exact` with
  // `frames`.
  if (FAILED(status)) result->failure = Hex(status) + " " + client.FailureText();
  else if (reference.empty()) result->failure = "no reference frames";
  else if (count != frames) result->failure = "frame count " + std::to_string(count) + " of " + std::to_string(frames);
}

int RunParallel(const Options& options, const std::vector<std::string>& files) {
  // Sized before the first thread starts and not resized afterwards, since each thread writes
  // through a pointer to its own element. That also makes a lock unnecessary; the results are read
  // only after every join.
  std::vector<ParallelResult> results(files.size());
  std::vector<std::thread> threads;
  for (size_t i = 0; i < files.size(); ++i) threads.emplace_back(DecodeToTheEnd, options, files[i], &results[i]);
  for (std::thread& t : threads) t.join();
  std::printf("Parallel: %zu services at once, each decoding a different file to the end with decode-ahead\n",
              files.size());
  TextTable table;
  table.AddRow({"file", "frames", "exact", "failure"});
  int bad = 0;
  for (const ParallelResult& r : results) {
    table.AddRow({r.file, std::to_string(r.frames), std::to_string(r.exact), r.failure.empty() ? "-" : r.failure});
    // The test for zero frames is needed because 0 exact of 0 frames would otherwise pass.
    if (!r.failure.empty() || r.exact != r.frames || r.frames == 0) ++bad;
  }
  table.Print();
  std::printf("services with a failure or an inexact frame: %d\n", bad);
  return bad == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--cycles") options.cycles = std::stoi(argv[i + 1]);
    else if (flag == "--parallel") options.parallel = std::stoi(argv[i + 1]);
    else if (flag == "--service") options.servicePath = argv[i + 1];
    else {
      std::fprintf(stderr, "usage: %s [--cycles N] [--parallel N] [--service PATH]\n", argv[0]);
      return 2;
    }
  }
  // The directory is kept after the run, so later runs find their media ready made.
  const std::string dir = (std::filesystem::temp_directory_path() / "vorel-soak-media").string();
  std::filesystem::create_directories(dir);

  // A handful of containers and codecs for the cycles.
  const char* const kCycleRecipes[][2] = {
      {"h264.mp4", "-c:v libx264 -preset ultrafast -g 12 -bf 2 -pix_fmt yuv420p"},
      {"h264.mkv", "-c:v libx264 -preset ultrafast -g 12 -pix_fmt yuv420p"},
      {"mpeg4.avi", "-c:v mpeg4 -bf 1 -g 12"},
      {"ffv1.mkv", "-c:v ffv1"},
      {"vp8.webm", "-c:v libvpx -b:v 200k -pix_fmt yuv420p"},
  };
  std::vector<std::string> cycleFiles;
  for (const auto& recipe : kCycleRecipes) {
    const std::string path =
        MakeMedia(dir, recipe[0], std::string("-f lavfi -i testsrc2=size=160x120:rate=25:duration=1 ") + recipe[1]);
    if (path.empty()) return 1;
    cycleFiles.push_back(path);
  }

  // One different file per service: sizes, patterns and codecs vary.
  const char* const kCodecs[][2] = {{"mp4", "-c:v libx264 -preset ultrafast -g 10 -bf 2 -pix_fmt yuv420p"},
                                    {"avi", "-c:v mpeg4 -bf 1 -g 10"},
                                    {"mkv", "-c:v ffv1"},
                                    {"webm", "-c:v libvpx -b:v 300k -pix_fmt yuv420p"}};
  const char* const kSources[] = {"testsrc2", "smptebars", "rgbtestsrc", "mandelbrot"};
  std::vector<std::string> parallelFiles;
  for (int i = 0; i < options.parallel; ++i) {
    const auto& codec = kCodecs[i % 4];
    // The remainder and the quotient by 5 together identify i, so no two files share a size. For i
    // = 7 the codec is webm, the source smptebars and the size 192x128. Widths and heights stay
    // even, as yuv420p encoding with libx264 requires.
    const std::string size = std::to_string(160 + 16 * (i % 5)) + "x" + std::to_string(120 + 8 * (i / 5));
    const std::string name = "parallel-" + std::to_string(i) + "." + codec[0];
    const std::string path = MakeMedia(dir, name,
                                       std::string("-f lavfi -i ") + kSources[(i / 4) % 4] + "=size=" + size +
                                           ":rate=25 -t 2 " + codec[1]);
    if (path.empty()) return 1;
    parallelFiles.push_back(path);
  }

  // The results are combined with OR, so a failure in the cycles does not keep the parallel run
  // from happening, and the exit code is 1 if either failed.
  int failed = 0;
  if (options.cycles > 0) failed |= RunCycles(options, cycleFiles);
  if (options.parallel > 0) failed |= RunParallel(options, parallelFiles);
  return failed;
}
