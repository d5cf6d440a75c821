// The services this process started, for an interruption handler to end: a table of lock-free
// slots that AvClient fills as it starts and reaps its service, and ending a child at once.
// Portable: no operating-system header may be included here.
#pragma once

#include <cstdint>

namespace client {

// Registers a child to end on interruption, with the name of the shared memory it may have made
// (empty for none, shorter than kMaxTargetRegionName bytes, or it is not removed), and removes it
// again before it is reaped (so that a reused process id is never signalled). At most
// kMaxInterruptTargets at a time; more are not registered.
constexpr int kMaxInterruptTargets = 16;
constexpr int kMaxTargetRegionName = 1024;
void AddInterruptTarget(uint32_t processId, const char* regionName = "");
void RemoveInterruptTarget(uint32_t processId);

// For an interruption handler: takes every slot for good, ends each registered child, waits for
// it and removes the shared memory name it may have left. Lock-free and async-signal-safe.
void EndInterruptTargets();

// While it lives, the interruptions an interruption handler takes wait: on the calling thread
// they are held back (blocked) until its end, and EndInterruptTargets on another thread waits for
// it before it ends the registered children. A child started and registered under a hold is ended
// by any interruption, however soon after its start it comes.
class InterruptHold {
 public:
  InterruptHold();
  ~InterruptHold();
  InterruptHold(const InterruptHold&) = delete;
  InterruptHold& operator=(const InterruptHold&) = delete;

 private:
  unsigned m_heldBefore = 0;  // which of the signals the calling thread held back already (POSIX)
};

// Sends the unconditional kill to a child of this process that has not been reaped yet; the
// caller reaps it. false when the signal could not be sent.
bool KillChild(uint32_t processId);

}  // namespace client
