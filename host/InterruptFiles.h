// The table of temporary files that an interruption removes, shared by each system's handler.
// Portable: no operating-system header may be included here.
#pragma once

namespace host {

// Takes every registered file for good, after waiting (a bounded time) for one being made, and
// removes those registered or being made with `remove`; `waitOneMs` waits a millisecond. Uses
// lock-free atomics and the two calls alone, so a signal handler may call it when they are
// async-signal-safe.
void RemoveInterruptFiles(void (*remove)(const char* path), void (*waitOneMs)());

// Raised by a handler first of all, before it takes any slot: from then on no file is made, even
// by a thread that finds no free slot (the handler may have taken them all), and a thread that
// reaches the normal exit waits for the handler to end the process. Lock-free, signal-safe.
void MarkInterrupted();
bool Interrupted();

}  // namespace host
