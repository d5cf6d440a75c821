// Test support, Windows: running commands with the command interpreter (cmd.exe).
#include "testing/RunCommand.h"

#include <cstdio>

#include "platform/win32/Handle.h"
#include "platform/win32/WinSdk.h"

namespace vorel::testing {

namespace {

// The interpreter's status when it could not start the program of the line.
constexpr int kNotStarted = 9009;
// Under Wine the interpreter now and then fails to start a program that is there (once in a
// whole run of the tests, seen); the line is then run again, as often as this in all.
constexpr int kRunsWhenNotStarted = 3;

int RunOnce(const std::string& command, std::string* output) {
  // No standard input, as on POSIX. The interpreter needs the whole line in quotes of its own.
  // Read as text: the programs' line ends (CR LF) arrive as the POSIX build's ('\n').
  FILE* pipe = ::_popen(("\"" + command + " < NUL\"").c_str(), "r");
  if (pipe == nullptr) return -1;
  std::string text;
  char chunk[4096];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) text.append(chunk, n);
  const int status = ::_pclose(pipe);
  if (output != nullptr) *output = std::move(text);
  return status;
}

}  // namespace

int RunCommand(const std::string& command, std::string* output) {
  int status = RunOnce(command, output);
  for (int run = 1; run < kRunsWhenNotStarted && status == kNotStarted; ++run) {
    ::Sleep(100);
    status = RunOnce(command, output);
  }
  return status;
}

// Double quotes; a quote inside is escaped with a backslash, as the C run-time's argument
// parser reads it. The tests quote paths, which hold no quote on Windows.
std::string ShellQuote(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

const char* NullDevice() { return "NUL"; }

bool ProcessExists(uint32_t processId) {
  if (processId == 0) return false;
  platform::win32::UniqueKernelHandle process(::OpenProcess(SYNCHRONIZE, FALSE, processId));
  return process && ::WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT;
}

}  // namespace vorel::testing
