// Output files on a disk that fills up or is read-only: each file appears whole or not at all, the
// frames kept are those before the first that failed, and the message names the error in words.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <string>
#include <vector>

#include "host/tests/ToolProcess.h"
#include "host/tests/posix/ToolChild.h"
#include "testing/AudioMedia.h"
#include "testing/FrameMd5.h"
#include "testing/LaunchedService.h"
#include "testing/MediaFiles.h"
#include "testing/RunCommand.h"

namespace {

using host::tests::ToolChild;
using vorel::testing::Media;
using vorel::testing::MediaPath;

// A folder that holds little: a small tmpfs mounted on it where this process may mount, else a
// file-size limit that the test puts on the tool (not on its service, whose region is larger)
// once the service runs.
class SmallDisk {
 public:
  explicit SmallDisk(const std::string& name) : m_dir(host::tests::ScratchDir(name)) {
    m_mounted = ::mount("vorel-small", m_dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256k,mode=0700") == 0;
  }
  ~SmallDisk() {
    if (m_mounted) ::umount2(m_dir.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  const std::string& Dir() const { return m_dir; }
  // The words and status the tool gives for a write that does not fit.
  std::string Refusal() const {
    return m_mounted ? "no space left on device: ERROR_DISK_FULL (0x80070070)"
                     : "file too large: ERROR_FILE_TOO_LARGE (0x800700DF)";
  }

  // Runs the tool to its end: without the mount, files of the tool beyond 16 KB are refused once
  // its service has started (the tool is held still meanwhile). Its exit code and messages.
  int Run(const std::vector<std::string>& arguments, std::string* output) {
    // Ignored in the tool too: a write beyond the limit then fails with EFBIG instead of ending it.
    struct sigaction ignore {}, previous {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &previous);
    ToolChild tool(arguments, m_dir + "/../small-disk-output.txt");
    ::sigaction(SIGXFSZ, &previous, nullptr);
    if (!m_mounted) {
      EXPECT_GT(tool.WaitForService(), 0);
      ::kill(tool.Pid(), SIGSTOP);
      const rlimit limit{16 * 1024, 16 * 1024};
      EXPECT_EQ(::prlimit(tool.Pid(), RLIMIT_FSIZE, &limit, nullptr), 0);
      ::kill(tool.Pid(), SIGCONT);
    }
    const int code = tool.Wait();
    *output = tool.Output();
    return code;
  }

  // The names in the folder that are not whole output files: temporary files left behind.
  std::vector<std::string> Temporaries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(m_dir)) {
      const std::string name = entry.path().filename().string();
      if (name.find(".part-") != std::string::npos) names.push_back(name);
    }
    return names;
  }

 private:
  std::string m_dir;
  bool m_mounted = false;
};

TEST(ToolOutputFiles, FramesOnAFullDiskAreWholeOrAbsent) {
  SmallDisk disk("small-frames");
  std::string output;
  EXPECT_EQ(1, disk.Run({"frames", MediaPath(Media::kH264Mp4), "-o", disk.Dir(), "--quiet"}, &output)) << output;
  EXPECT_NE(output.find(disk.Refusal()), std::string::npos) << output;
  EXPECT_EQ(disk.Temporaries(), std::vector<std::string>());
  // Every image there is whole: it decodes to its frame.
  const std::vector<std::string> reference = vorel::testing::ReferenceFrameMd5(MediaPath(Media::kH264Mp4), false);
  int images = 0;
  for (const auto& entry : std::filesystem::directory_iterator(disk.Dir())) {
    const std::string name = entry.path().filename().string();
    SCOPED_TRACE(name);
    int number = -1;
    ASSERT_EQ(std::sscanf(name.c_str(), "frame_%06d.png", &number), 1);
    const std::vector<std::string> decoded = vorel::testing::ReferenceFrameMd5(entry.path().string(), false);
    ASSERT_EQ(decoded.size(), 1u);
    EXPECT_EQ(decoded[0], reference.at(static_cast<size_t>(number)));
    ++images;
  }
  std::printf("%d whole images before the disk was full\n", images);
}

// The images are written by several workers at once, and a later frame may fit where an earlier
// one did not: yet the frames kept are always 0 .. n-1, and the message names frame n. The order
// the workers finish in changes from run to run, hence the tries.
TEST(ToolOutputFiles, FramesKeptOnAFullDiskAreThoseBeforeTheFirstThatFailed) {
  constexpr int kTries = 12;
  for (int attempt = 0; attempt < kTries; ++attempt) {
    SCOPED_TRACE("try " + std::to_string(attempt));
    SmallDisk disk("small-prefix");
    std::string output;
    EXPECT_EQ(1, disk.Run({"frames", MediaPath(Media::kH264Mp4), "-o", disk.Dir(), "--quiet"}, &output)) << output;
    std::vector<int> kept;
    for (const auto& entry : std::filesystem::directory_iterator(disk.Dir())) {
      int number = -1;
      if (std::sscanf(entry.path().filename().string().c_str(), "frame_%06d.png", &number) == 1) kept.push_back(number);
    }
    std::sort(kept.begin(), kept.end());
    std::vector<int> prefix(kept.size());
    std::iota(prefix.begin(), prefix.end(), 0);
    ASSERT_EQ(kept, prefix) << output;
    char failed[64];
    std::snprintf(failed, sizeof failed, "/frame_%06d.png: cannot be written: ", static_cast<int>(kept.size()));
    EXPECT_NE(output.find(failed + disk.Refusal()), std::string::npos) << output;
  }
}

// A read-only file system is said to be one, not a refused access.
TEST(ToolOutputFiles, AReadOnlyFileSystemIsSaidToBeOne) {
  const std::string dir = host::tests::ScratchDir("read-only");
  if (::mount("vorel-read-only", dir.c_str(), "tmpfs", MS_RDONLY | MS_NOSUID | MS_NODEV, "size=64k") != 0) {
    GTEST_SKIP() << "a read-only file system cannot be mounted here: " << std::strerror(errno);
  }
  const std::string words = ": cannot be written: read-only file system: ERROR_WRITE_PROTECT (0x80070013)";
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  };
  const Case cases[] = {
      {{"frames", MediaPath(Media::kH264Mp4), "-o", dir, "--range", "3:5", "--quiet"}, dir + "/frame_000003.png" + words},
      {{"audio", MediaPath(Media::kLongAudioFlv), "-o", dir + "/out.wav", "--quiet"}, dir + "/out.wav" + words},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[0]);
    ToolChild tool(c.arguments, host::tests::ScratchDir("read-only-output") + "/output.txt");
    EXPECT_EQ(1, tool.Wait());
    const std::string output = tool.Output();
    EXPECT_NE(output.find(c.message), std::string::npos) << output;
  }
  ::umount2(dir.c_str(), MNT_DETACH);
}

TEST(ToolOutputFiles, AudioOnAFullDiskLeavesTheOldFileAsItWas) {
  // 12 s of stereo at 48 kHz: a WAV of 2.3 MB.
  const std::string longPcm = vorel::testing::MediaFromArguments(
      "ramp-12s.wav",
      "-f lavfi -i \"aevalsrc=sin(440*2*PI*t)*t/12|cos(300*2*PI*t)*0.5:s=48000:d=12\" -c:a pcm_s16le");
  SmallDisk disk("small-audio");
  const std::string wav = disk.Dir() + "/out.wav";
  std::ofstream(wav) << "the earlier file";
  std::string output;
  EXPECT_EQ(1, disk.Run({"audio", longPcm, "-o", wav, "--quiet"}, &output)) << output;
  EXPECT_NE(output.find(wav + ": cannot be written: " + disk.Refusal()), std::string::npos) << output;
  EXPECT_EQ(disk.Temporaries(), std::vector<std::string>());
  std::ifstream in(wav);
  std::string text;
  std::getline(in, text);
  EXPECT_EQ(text, "the earlier file");
}

}  // namespace
