// BandWorkers: a few threads that run the parts of one job side by side with the caller.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/Sync.h"
#include "platform/Thread.h"

// Run(n, part) runs part(0) on the calling thread and part(1) .. part(n-1) on worker threads,
// and returns once every part has ended. Workers are started on first need and kept for later
// runs; they block on their start event between runs. One caller at a time.
class BandWorkers {
 public:
  BandWorkers() = default;
  ~BandWorkers();  // ends and joins the workers
  BandWorkers(const BandWorkers&) = delete;
  BandWorkers& operator=(const BandWorkers&) = delete;

  // A part whose worker cannot be started runs on the calling thread instead.
  void Run(int parts, const std::function<void(int)>& part);

 private:
  struct Worker {
    BandWorkers* owner = nullptr;
    int index = 0;  // the part this worker runs
    std::unique_ptr<platform::Event> start;  // auto-reset; set by Run, and to end the worker
    std::unique_ptr<platform::Thread> thread;
  };
  static uint32_t WorkerMain(void* worker);
  // Starts workers up to part count - 1; false when one could not be started.
  bool Grow(int parts);

  std::vector<std::unique_ptr<Worker>> m_workers;  // worker i runs part i + 1
  std::unique_ptr<platform::Semaphore> m_finished;  // one unit per ended part of a run
  // Written by the caller before it sets the start events, read by the workers after their wait.
  const std::function<void(int)>* m_part = nullptr;
  bool m_ending = false;
};
