// Writes images on worker threads while the caller fetches the next frames: encoding a large
// PNG takes far longer than decoding the frame.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/ImageWriter.h"

class ImageWriteQueue {
 public:
  // `threads` workers (at least 1); Submit waits while `maxPending` images wait for a worker.
  ImageWriteQueue(int threads, int maxPending);
  // Finish, then the workers end.
  ~ImageWriteQueue();
  ImageWriteQueue(const ImageWriteQueue&) = delete;
  ImageWriteQueue& operator=(const ImageWriteQueue&) = delete;

  // Copies the frame's pixels and queues the image. After a failure nothing more is queued and
  // the failure's status is returned (WriteImage's statuses).
  [[nodiscard]] HRESULT Submit(const std::string& path, const FrameView& frame, ImageFormat format);
  // Images written so far.
  int64_t Written() const;
  // Waits until every queued image is written. S_OK, or the first failure with its path.
  [[nodiscard]] HRESULT Finish(std::string* failedPath = nullptr);

 private:
  struct Job {
    std::string path;
    std::vector<uint8_t> pixels;
    FrameView frame;  // geometry; pixels point into `pixels`
    ImageFormat format;
  };
  void Work();

  const size_t m_maxPending;
  mutable std::mutex m_mutex;          // guards everything below
  std::condition_variable m_changed;   // a job queued or finished, or the queue closing
  std::deque<Job> m_jobs;
  int m_busy = 0;                      // jobs being written
  int64_t m_written = 0;
  HRESULT m_failure = S_OK;
  std::string m_failedPath;
  bool m_closing = false;
  std::vector<std::thread> m_workers;  // started last, joined by the destructor
};
