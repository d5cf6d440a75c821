// Writes images on worker threads while the caller fetches the next frames: encoding a large
// PNG takes far longer than decoding the frame. The images are encoded and written in parallel
// but take their names in the order they were queued, and none after the first one that failed:
// the images kept are always those queued before it (also when the tool is interrupted, whose
// handler removes the temporary files).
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
  [[nodiscard]] HRESULT Submit(const std::string& path, const FrameView& frame, ImageFormat format,
                               AvPixelFormat layout = AvPixelFormat::Bgr);
  // Images written so far: the first Written() queued.
  int64_t Written() const;
  // Waits until every queued image is written. S_OK, or the failure of the first image (in the
  // order queued) that failed, with its path.
  [[nodiscard]] HRESULT Finish(std::string* failedPath = nullptr);

 private:
  struct Job {
    int64_t sequence;  // its place in the order queued, from 0
    std::string path;
    std::vector<uint8_t> pixels;
    FrameView frame;  // geometry; pixels point into `pixels`
    ImageFormat format;
    AvPixelFormat layout;
  };
  void Work();
  // Waits until every image queued before `sequence` has its name: true, or false once one of them
  // failed (the image must then not take its name).
  bool AwaitTurn(int64_t sequence);

  const size_t m_maxPending;
  mutable std::mutex m_mutex;          // guards everything below
  std::condition_variable m_changed;   // a job queued or finished, or the queue closing
  std::deque<Job> m_jobs;
  int m_busy = 0;                      // jobs being written
  int64_t m_queued = 0;                // jobs ever queued: the next one's sequence
  int64_t m_written = 0;               // jobs renamed: those of sequence 0 .. m_written - 1
  HRESULT m_failure = S_OK;            // of the failed job with the lowest sequence
  int64_t m_failedSequence = INT64_MAX;
  std::string m_failedPath;
  bool m_closing = false;
  std::vector<std::thread> m_workers;  // started last, joined by the destructor
};
