// The vorelav tool as a child of a POSIX test that the test can signal, with the processes it
// starts found through /proc.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/LaunchedService.h"
#include "testing/RunCommand.h"
#include "testing/WaitUntil.h"

extern char** environ;

namespace host::tests {

// The children of a process, from /proc.
inline std::vector<pid_t> ChildrenOf(pid_t parent) {
  std::vector<pid_t> children;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    const size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent) {
      children.push_back(std::stoi(name));
    }
  }
  return children;
}

// True once `condition` holds, within `withinMs`.
template <typename Condition>
bool Eventually(Condition condition, int withinMs = 60000) {
  return vorel::testing::WaitUntil(condition, withinMs);
}

// vorelav as a child of the test, its standard output and error in a file.
class ToolChild {
 public:
  // `arguments` unquoted, one per element; the environment is the test's.
  ToolChild(const std::vector<std::string>& arguments, const std::string& outputFile) : m_outputFile(outputFile) {
    const std::string tool = vorel::testing::BinPath("vorelav");
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(tool.c_str()));
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (::posix_spawn(&m_pid, tool.c_str(), &actions, nullptr, argv.data(), environ) != 0) m_pid = 0;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~ToolChild() {
    if (m_pid > 0 && !m_reaped) {
      ::kill(m_pid, SIGKILL);
      ::waitpid(m_pid, nullptr, 0);
    }
  }
  ToolChild(const ToolChild&) = delete;
  ToolChild& operator=(const ToolChild&) = delete;

  pid_t Pid() const { return m_pid; }

  // The service the tool started; 0 when none appeared within the bound.
  pid_t WaitForService(int withinMs = 60000) {
    pid_t service = 0;
    Eventually(
        [&] {
          const std::vector<pid_t> children = ChildrenOf(m_pid);
          if (!children.empty()) service = children[0];
          return service != 0;
        },
        withinMs);
    return service;
  }

  // Waits for the end and reaps: the exit code, 128 + N when killed by signal N.
  int Wait() {
    int status = 0;
    if (m_pid <= 0 || ::waitpid(m_pid, &status, 0) != m_pid) return -1;
    m_reaped = true;
    return ExitCodeOf(status);
  }

  // True once the tool has ended, which reaps it; its exit code as Wait gives it in `*code`.
  bool Ended(int* code) {
    int status = 0;
    if (m_pid <= 0 || m_reaped || ::waitpid(m_pid, &status, WNOHANG) != m_pid) return m_reaped;
    m_reaped = true;
    *code = ExitCodeOf(status);
    return true;
  }

  std::string Output() const {
    std::ifstream in(m_outputFile);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  static int ExitCodeOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

  pid_t m_pid = 0;
  bool m_reaped = false;
  std::string m_outputFile;
};

}  // namespace host::tests
