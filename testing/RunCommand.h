// Running a shell command from a test and capturing what it prints.
#pragma once

#include <cstdint>
#include <string>

namespace vorel::testing {

// Runs `command` with /bin/sh (cmd.exe on Windows) and no standard input; *output (when given) receives its standard output.
// Returns the command's exit status, or -1 when it could not be run or was killed.
int RunCommand(const std::string& command, std::string* output = nullptr);

// Quotes a text for that shell ('...'; "..." on Windows).
std::string ShellQuote(const std::string& text);

// The null device, for redirections in a command: "/dev/null" ("NUL" on Windows).
const char* NullDevice();

// True while a process of that id exists: on POSIX until it is reaped (a zombie counts), on
// Windows while it runs.
bool ProcessExists(uint32_t processId);

}  // namespace vorel::testing
