// What the vorelav tool needs of its standard streams and of interruption.
// Portable: no operating-system header may be included here.
#pragma once

#include <cstdio>
#include <functional>

namespace host {

// True when the stream is an interactive terminal.
bool IsTerminal(std::FILE* stream);

// Installs handlers for Ctrl-C, termination requests, a hang-up and a closed output (SIGPIPE):
// the handler ends every child registered with client::AddInterruptTarget, reaps it, removes its
// shared memory name, removes the registered files, and exits with 128 + the signal number. A
// thread that reaches the normal exit meanwhile waits for the handler, so the exit code is always
// the handler's.
void InstallInterruptHandler();

// Registers a file to remove on interruption (a temporary file being written): its slot, -1
// when it cannot be registered (more than kMaxInterruptFiles at a time, a path of
// kMaxInterruptPath bytes or more), or kInterruptedSlot when the tool is being interrupted (the
// file must not be made any more). The slot is given back once the file has been renamed or
// removed.
constexpr int kMaxInterruptFiles = 32;
constexpr int kMaxInterruptPath = 1024;
constexpr int kInterruptedSlot = -2;
int AddInterruptFile(const char* path);
// Makes the registered file with `create` (true when it made the file): an interruption then
// either finds the file made and removes it, or finds it not made and keeps it from being made.
// False when `create` failed, or when the tool is being interrupted (nothing was made). A slot of
// -1 just runs `create`, unless the tool is being interrupted; kInterruptedSlot never runs it.
bool CreateInterruptFile(int slot, const std::function<bool()>& create);
void RemoveInterruptFile(int slot);

// Creates the file at `path` for writing in binary (never an existing one) so that the handler
// can remove it while it is still open: Windows refuses to delete an open file unless it was
// opened to allow that. nullptr on failure, with errno in `*nativeError`, as std::fopen sets it.
std::FILE* CreateRemovableFile(const char* path, int* nativeError);

}  // namespace host
