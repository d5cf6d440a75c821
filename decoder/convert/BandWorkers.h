// BandWorkers: a few threads that run the parts of one job side by side with the caller.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "platform/Sync.h"
#include "platform/Thread.h"

// Run(n, part) runs part(0) .. part(n-1) on the calling thread and up to n - 1 worker threads,
// each part once, and returns once every part has ended. Workers are started on first need and
// kept for later runs; they block on their start event between runs. One caller at a time.
class BandWorkers {
 public:
  BandWorkers() = default;
  ~BandWorkers();  // ends and joins the workers
  BandWorkers(const BandWorkers&) = delete;
  BandWorkers& operator=(const BandWorkers&) = delete;

  // Without workers (none could be started) every part runs on the calling thread.
  void Run(int parts, const std::function<void(int)>& part);

 private:
  struct Worker {
    BandWorkers* owner = nullptr;
    std::unique_ptr<platform::Event> start;  // auto-reset; set by Run, and to end the worker
    std::unique_ptr<platform::Thread> thread;
  };
  static uint32_t WorkerMain(void* worker);
  // Runs parts until none is left.
  void TakeParts();
  // Starts workers up to part count - 1; false when one could not be started.
  bool Grow(int parts);

  std::vector<std::unique_ptr<Worker>> m_workers;  // the caller's only
  std::unique_ptr<platform::Semaphore> m_finished;  // one unit per woken worker out of parts
  // Written by the caller before it sets the start events, read by the workers after their wait
  // on them: the start events order the two, and m_finished orders the workers' last reads
  // before the caller's next writes.
  const std::function<void(int)>* m_part = nullptr;
  int m_parts = 0;
  std::atomic<int> m_next{0};  // the next part to take; taken by all, no lock
  bool m_ending = false;  // written by the destructor before it sets the start events, as m_part
};
