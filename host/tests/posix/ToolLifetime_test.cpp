// The tool ended right after it started its service: killed (SIGKILL), or asked to end (SIGTERM)
// at any moment of the launch and the registration that follows. Its service never outlives it,
// and a parent reading the tool's standard error sees its end.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "testing/LaunchedService.h"
#include "testing/MediaFiles.h"
#include "testing/RunCommand.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// How soon the service must end once its tool has gone: at once (a few milliseconds) through the
// parent-death signal or the tool's own handler; the connect time-out (30 s) is far beyond it.
// 5 s holds on a loaded machine and under the sanitizers.
constexpr int kEndWithinMs = 5000;
// Bound of the wait for the tool to start its service; only a hang reaches it.
constexpr int kSpawnWithinMs = 30000;
// Tools started at once: the tries of an attack run in batches of this many.
constexpr int kBatch = 10;

// The first child of `pid`'s main thread (where the tool starts its service), 0 for none yet.
pid_t FirstChildOf(pid_t pid) {
  std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  pid_t child = 0;
  return children >> child ? child : 0;
}

// True once `pid`, a child of this process, has ended; it is left to be reaped.
bool Ended(pid_t pid) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// One try: vorelav with its standard output and error on a pipe that the test reads. Its command,
// bench, runs for seconds, so the tool is still at its start when the signal comes.
struct Try {
  pid_t tool = 0;
  int errorRead = -1;  // the read end of the tool's standard output and error
  pid_t service = 0;
  Clock::time_point signalAt{};
  bool signalled = false;
  int toolExit = -1;
};

void StartTool(Try* t, const std::string& media) {
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  const std::string tool = vorel::testing::BinPath("vorelav");
  char* argv[] = {const_cast<char*>(tool.c_str()), const_cast<char*>("bench"), const_cast<char*>(media.c_str()),
                  nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
  posix_spawn_file_actions_adddup2(&actions, ends[1], 2);
  ASSERT_EQ(::posix_spawn(&t->tool, tool.c_str(), &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(ends[1]);
  t->errorRead = ends[0];
}

// True once the pipe gives its end (every writer gone) before `deadline`; what comes before is
// dropped.
bool PipeEndsBefore(int fd, Clock::time_point deadline) {
  char buffer[4096];
  for (;;) {
    // Past the deadline the pipe is still looked at once: it may have ended long before.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd entry{fd, POLLIN, 0};
    if (::poll(&entry, 1, static_cast<int>(std::max<int64_t>(left, 0))) <= 0) return false;
    if (::read(fd, buffer, sizeof buffer) == 0) return true;
  }
}

// Waits for the child `pid` (the service, handed to this process as the subreaper) to end and
// reaps it; false when it still runs at `deadline`, and then it is killed.
bool ReapedBefore(pid_t pid, Clock::time_point deadline) {
  for (;;) {
    const pid_t ended = ::waitpid(pid, nullptr, WNOHANG);
    if (ended == pid) return true;
    // Not a child of this process: reaped by its tool already, unless it runs on elsewhere.
    if (ended < 0 && !vorel::testing::ProcessExists(static_cast<uint32_t>(pid))) return true;
    if (Clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  return false;
}

struct Attack {
  const char* name;
  int signal;
  int tries;
  int maxDelayUs;  // the signal comes 0 to this many microseconds after the service appeared
};

// The tools of every try are started in batches; each is signalled once its service has appeared
// (plus its delay), then every tool, its standard error and its service must end.
TEST(ToolLifetime, ServiceNeverOutlivesAToolEndedRightAfterStartingIt) {
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  const std::string media = vorel::testing::MediaPath(vorel::testing::Media::kH264Mp4);
  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  SCOPED_TRACE("seed " + std::to_string(seed));
  const Attack attacks[] = {
      {"SIGKILL as soon as the service exists", SIGKILL, 40, 0},
      {"SIGTERM 0 to 3 ms after the service exists", SIGTERM, 30, 3000},
  };
  for (const Attack& attack : attacks) {
    SCOPED_TRACE(attack.name);
    int leftRunning = 0, errorHeldOpen = 0, withoutService = 0;
    for (int first = 0; first < attack.tries; first += kBatch) {
      std::vector<Try> tries(static_cast<size_t>(std::min(kBatch, attack.tries - first)));
      for (Try& t : tries) ASSERT_NO_FATAL_FAILURE(StartTool(&t, media));
      std::uniform_int_distribution<int> delayUs(0, attack.maxDelayUs);
      const auto giveUp = Clock::now() + std::chrono::milliseconds(kSpawnWithinMs);
      for (size_t signalled = 0; signalled < tries.size() && Clock::now() < giveUp;) {
        for (Try& t : tries) {
          if (t.signalled) continue;
          if (t.service == 0 && Ended(t.tool)) {  // failed before it started a service
            t.signalled = true;
            ++signalled;
            continue;
          }
          if (t.service == 0 && (t.service = FirstChildOf(t.tool)) != 0) {
            t.signalAt = Clock::now() + std::chrono::microseconds(delayUs(random));
          }
          if (t.service != 0 && Clock::now() >= t.signalAt) {
            ASSERT_EQ(::kill(t.tool, attack.signal), 0);
            t.signalled = true;
            ++signalled;
          }
        }
      }
      for (Try& t : tries) {
        if (!t.signalled) ::kill(t.tool, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(t.tool, &status, 0), t.tool);
        t.toolExit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        EXPECT_EQ(t.toolExit, 128 + attack.signal);
      }
      // Every tool of the batch has ended: their services and standard errors have one bound.
      const auto ended = Clock::now() + std::chrono::milliseconds(kEndWithinMs);
      for (Try& t : tries) {
        if (!PipeEndsBefore(t.errorRead, ended)) ++errorHeldOpen;
        ::close(t.errorRead);
        if (t.service == 0) ++withoutService;
        if (t.service != 0 && !ReapedBefore(t.service, ended)) ++leftRunning;
      }
    }
    EXPECT_EQ(withoutService, 0) << "tools that started no service within " << kSpawnWithinMs << " ms";
    EXPECT_EQ(leftRunning, 0) << "services of " << attack.tries << " still running " << kEndWithinMs
                              << " ms after their tool ended";
    EXPECT_EQ(errorHeldOpen, 0) << "standard errors of " << attack.tries << " tools held open " << kEndWithinMs
                                << " ms after the tool ended";
    // Nothing else was handed to this process.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  }
}

}  // namespace
