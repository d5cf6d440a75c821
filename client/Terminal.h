// What the host side needs of its standard streams, of interruption and of ending a child.
// Portable: no operating-system header may be included here.
#pragma once

#include <cstdint>
#include <cstdio>

namespace host {

// True when the stream is an interactive terminal.
bool IsTerminal(std::FILE* stream);

// Installs handlers for Ctrl-C, termination requests and a closed output (SIGPIPE): the handler
// ends every registered child, reaps it, and exits with 128 + the signal number.
void InstallInterruptHandler();
// Registers a child to end on interruption, and removes it again before it is reaped (so that
// a reused process id is never signalled). At most kMaxInterruptTargets at a time; more are
// not registered.
constexpr int kMaxInterruptTargets = 16;
void AddInterruptTarget(uint32_t processId);
void RemoveInterruptTarget(uint32_t processId);

// Sends the unconditional kill to a child of this process that has not been reaped yet; the
// caller reaps it. false when the signal could not be sent.
bool KillChild(uint32_t processId);

}  // namespace host
