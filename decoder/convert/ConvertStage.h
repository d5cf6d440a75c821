// ConvertStage: a thread of its own that runs one job at a time for one owner, so that the
// decode-ahead step hands the conversion of a picture over instead of waiting for it.
#pragma once

#include <functional>
#include <memory>

#include "platform/Sync.h"
#include "platform/Thread.h"

// The owner hands jobs over from one thread at a time (the decode-ahead step and Fetch do so
// under the service lock). The thread blocks on an event while it has no job; it is ended, after
// the job in hand, by the destructor.
class ConvertStage {
 public:
  // Starts the thread. Without it (no thread or event could be made, Ready() false) jobs run on
  // the owner's thread as they are handed over.
  ConvertStage();
  ~ConvertStage();
  ConvertStage(const ConvertStage&) = delete;
  ConvertStage& operator=(const ConvertStage&) = delete;

  bool Ready() const { return m_thread != nullptr; }
  // Waits until the job in hand is done, then hands `job` over and returns at once.
  void Submit(std::function<void()> job);
  // Waits until the job in hand is done. What the job wrote is then visible to the caller.
  void Finish();

 private:
  static uint32_t ThreadMain(void* stage);

  std::unique_ptr<platform::Event> m_handedOver;  // auto-reset: a job, or the end, was handed over
  std::unique_ptr<platform::Event> m_idle;        // manual-reset: set while no job is in hand
  // Both written by the owner while m_idle is set, before it sets m_handedOver; read by the
  // thread after its wait on m_handedOver. The events order the two.
  std::function<void()> m_job;
  bool m_ending = false;
  std::unique_ptr<platform::Thread> m_thread;  // started last, so that it sees every member made
};
