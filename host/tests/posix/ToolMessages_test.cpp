// What the tool says when the file, the service's shared memory or its pipe is not what it needs:
// the thing that failed, not a guess.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "host/tests/ToolProcess.h"
#include "host/tests/posix/HungFileSystem.h"
#include "host/tests/posix/ToolChild.h"
#include "ipc/INamedPipeClient.h"
#include "testing/LaunchedService.h"
#include "testing/MediaFiles.h"
#include "testing/RunCommand.h"
#include "testing/SanitizerBuild.h"

namespace {

using host::tests::Eventually;
using host::tests::RunTool;
using host::tests::ToolChild;
using host::tests::ToolRun;
using vorel::testing::BinPath;
using vorel::testing::Media;
using vorel::testing::MediaPath;
using vorel::testing::ShellQuote;

bool Says(const std::string& output, const std::string& piece) { return output.find(piece) != std::string::npos; }

// A stand-in named VorelAvSvc (so that the client finds the instance name it expects) that runs
// `before` in the shell, with $$ the process id the real service keeps, then becomes the service.
std::string WrappedService(const std::string& dir, const std::string& before) {
  const std::string path = dir + "/VorelAvSvc";
  std::ofstream(path) << "#!/bin/sh\n" << before << "\nexec " << ShellQuote(BinPath("VorelAvSvc")) << "\n";
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  return path;
}

// The tool's own check refuses them before it starts the service, and never blocks in it: a FIFO
// nobody writes, the same FIFO through /proc/self/fd, a folder, devices and a kernel file.
TEST(ToolMessages, FilesThatNeverAnswerAreRefusedAtOnce) {
  const std::string dir = host::tests::ScratchDir("messages-special");
  const std::string fifo = dir + "/never-written.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::vector<std::string> arguments = {
      ShellQuote(fifo),
      // Opened read-write by the shell, which does not block, and handed to the tool as fd 3.
      "/proc/self/fd/3 3<>" + ShellQuote(fifo),
      ShellQuote(dir),
      "/dev/zero",
  };
  if (std::filesystem::exists("/proc/kmsg")) arguments.push_back("/proc/kmsg");
  for (const std::string& file : arguments) {
    SCOPED_TRACE(file);
    const ToolRun run = RunTool("info " + file);
    EXPECT_EQ(3, run.exitCode) << run.output;
    EXPECT_TRUE(Says(run.output, "not a regular file")) << run.output;
    EXPECT_TRUE(Says(run.output, "ERROR_BAD_FILE_TYPE (0x800700DE)")) << run.output;
  }
}

// A file on a file system that does not answer: the tool's own check gives up after the reply
// time-out (10 s) and says so, without starting the service.
TEST(ToolMessages, FileOnAHungFileSystemIsGivenUpOn) {
  // LeakSanitizer stops every thread of the tool when it exits, and the check thread it left in a
  // request of the hung file system cannot be stopped: the exit would wait for the mount.
  if (vorel::testing::kAddressSanitizer) GTEST_SKIP() << "LeakSanitizer cannot stop a thread waiting on the hung file system";
  const std::string dir = host::tests::ScratchDir("messages-hung");
  host::tests::HungFileSystem hung(dir);
  if (!hung.Mounted()) GTEST_SKIP() << "a FUSE file system cannot be mounted here (" << hung.Error() << ")";
  const std::string file = hung.Path("movie.mkv");
  ToolChild tool({"info", file}, host::tests::ScratchDir("messages-hung-output") + "/output.txt");
  ASSERT_GT(tool.Pid(), 0);
  bool startedService = false;
  int code = -1;
  // Beyond the time-out with a margin for a loaded machine; a tool still blocked then is blocked
  // for good.
  const bool ended = Eventually(
      [&] {
        startedService = startedService || !host::tests::ChildrenOf(tool.Pid()).empty();
        return tool.Ended(&code);
      },
      40000);
  hung.End();  // a tool still blocked fails its stat now, and the test's end reaps it
  ASSERT_TRUE(ended) << "the tool still blocks on the hung file system";
  const std::string output = tool.Output();
  EXPECT_EQ(3, code) << output;
  EXPECT_TRUE(Says(output, "vorelav: " + file + ": its file system did not answer within 10 s: WAIT_TIMEOUT (0x80070102)"))
      << output;
  EXPECT_FALSE(startedService);
}

// The region's name is taken when the service opens the file (here by a folder of that name,
// which nobody can open or remove as a region): the file is a media file, and the tool says that
// the shared memory failed, with the service's status.
TEST(ToolMessages, TakenRegionNameIsNotAMediaFileProblem) {
  const std::string dir = host::tests::ScratchDir("messages-region");
  const std::string service = WrappedService(dir, "mkdir /dev/shm/VorelAvSvc.$$ && echo $$ > " + ShellQuote(dir + "/pid"));
  const ToolRun run = RunTool("info --service " + ShellQuote(service) + " " + ShellQuote(MediaPath(Media::kH264Mp4)));
  std::string pid;
  std::ifstream(dir + "/pid") >> pid;
  ASSERT_FALSE(pid.empty()) << run.output;
  std::filesystem::remove("/dev/shm/VorelAvSvc." + pid);
  EXPECT_EQ(1, run.exitCode) << run.output;
  EXPECT_TRUE(Says(run.output, "opened, but the service cannot make its shared memory")) << run.output;
  EXPECT_TRUE(Says(run.output, "E_INVALIDARG (0x80070057)")) << run.output;
  EXPECT_FALSE(Says(run.output, "not a media file")) << run.output;
}

// Another process of the same user connects to the service's pipe before the tool does. The tool
// says so, without blaming the service for the kill that ends it, and leaves nothing behind.
TEST(ToolMessages, PipeTakenByAnotherClientIsSaid) {
  const std::string dir = host::tests::ScratchDir("messages-pipe");
  const std::string gate = dir + "/gate";
  ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
  // The service waits at the gate until this test has stopped the tool, so that the test connects first.
  const std::string service =
      WrappedService(dir, "echo $$ > " + ShellQuote(dir + "/pid.tmp") + " && mv " + ShellQuote(dir + "/pid.tmp") +
                              " " + ShellQuote(dir + "/pid") + " && read go < " + ShellQuote(gate));
  const int gateEnd = ::open(gate.c_str(), O_RDWR);  // read-write: opening does not wait for the reader
  ASSERT_GE(gateEnd, 0);
  ToolChild tool({"info", "--service", service, MediaPath(Media::kH264Mp4)}, dir + "/output.txt");
  ASSERT_GT(tool.Pid(), 0);
  std::string pid;
  ASSERT_TRUE(Eventually([&] {
    std::ifstream(dir + "/pid") >> pid;
    return !pid.empty();
  }));
  ASSERT_EQ(::kill(tool.Pid(), SIGSTOP), 0);
  ASSERT_EQ(::write(gateEnd, "go\n", 3), 3);
  INamedPipeClient intruder(60000);
  intruder.SetName(("VorelAvSvc." + pid).c_str());
  ASSERT_EQ(intruder.Open(), S_OK);
  ASSERT_EQ(::kill(tool.Pid(), SIGCONT), 0);

  EXPECT_EQ(5, tool.Wait());
  const std::string output = tool.Output();
  EXPECT_TRUE(Says(output, "the service's pipe was taken by another client")) << output;
  EXPECT_TRUE(Says(output, "ERROR_PIPE_BUSY (0x800700E7)")) << output;
  EXPECT_FALSE(Says(output, "signal 9")) << output;
  EXPECT_FALSE(Says(output, "service not found")) << output;
  // The tool ended its service: the intruder's connection broke, and nothing is left.
  EXPECT_FALSE(vorel::testing::ProcessExists(static_cast<uint32_t>(std::stoul(pid))));
  EXPECT_FALSE(std::filesystem::exists("/dev/shm/VorelAvSvc." + pid));
  ::close(gateEnd);
}

}  // namespace
