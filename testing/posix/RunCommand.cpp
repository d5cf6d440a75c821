// Test support, POSIX: running shell commands with /bin/sh.
#include "testing/RunCommand.h"

#include <signal.h>
#include <sys/wait.h>

#include <cerrno>

#include <cstdio>

namespace vorel::testing {

int RunCommand(const std::string& command, std::string* output) {
  // No standard input: a tool that reads it (ffprobe) would stop a test run in the background.
  FILE* pipe = popen(("( " + command + " ) < /dev/null").c_str(), "r");
  if (pipe == nullptr) return -1;
  std::string text;
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) text.append(chunk, n);
  const int status = pclose(pipe);
  if (output != nullptr) *output = std::move(text);
  if (status == -1 || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

const char* NullDevice() { return "/dev/null"; }

bool ProcessExists(uint32_t processId) {
  return processId != 0 && (::kill(static_cast<pid_t>(processId), 0) == 0 || errno != ESRCH);
}

}  // namespace vorel::testing
