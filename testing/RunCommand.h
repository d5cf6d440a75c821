// Running a shell command from a test and capturing what it prints.
#pragma once

#include <string>

namespace vorel::testing {

// Runs `command` with /bin/sh and no standard input; *output (when given) receives its standard output.
// Returns the command's exit status, or -1 when it could not be run or was killed.
int RunCommand(const std::string& command, std::string* output = nullptr);

// Quotes a text for the shell ('...').
std::string ShellQuote(const std::string& text);

}  // namespace vorel::testing
