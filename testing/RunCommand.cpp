// Test support: running shell commands.
#include "testing/RunCommand.h"

#include <sys/wait.h>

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

}  // namespace vorel::testing
