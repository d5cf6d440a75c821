// ConvertStage: a thread of its own that runs one job at a time for one owner, so that the
// decode-ahead step hands the conversion of a picture over instead of waiting for it.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// The owner hands jobs over from one thread at a time (the decode-ahead step and Fetch do so
// under the service lock). The thread sleeps on a condition variable while it has no job; it is
// ended, after the job in hand, by the destructor.
class ConvertStage {
 public:
  // Starts the thread; throws std::system_error when it cannot be started.
  ConvertStage();
  ~ConvertStage();
  ConvertStage(const ConvertStage&) = delete;
  ConvertStage& operator=(const ConvertStage&) = delete;

  // Waits until the job in hand is done, then hands `job` over and returns at once.
  void Submit(std::function<void()> job);
  // Waits until the job in hand is done. What the job wrote is then visible to the caller.
  void Finish();

 private:
  void Run();

  std::mutex m_mutex;
  std::condition_variable m_changed;  // a job was handed over, a job ended, or the stage stops
  std::function<void()> m_job;  // guarded by m_mutex; empty while idle
  bool m_busy = false;  // guarded by m_mutex; a job is in hand (handed over or running)
  bool m_stopping = false;  // guarded by m_mutex
  std::thread m_thread;  // started last, so that it sees every member made
};
