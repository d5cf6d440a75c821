#include "host/ImageWriteQueue.h"

#include <algorithm>

ImageWriteQueue::ImageWriteQueue(int threads, int maxPending)
    : m_maxPending(static_cast<size_t>(std::max(1, maxPending))) {
  for (int i = 0; i < std::max(1, threads); ++i) m_workers.emplace_back([this] { Work(); });
}

ImageWriteQueue::~ImageWriteQueue() {
  (void)Finish();
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_closing = true;
  }
  m_changed.notify_all();
  for (std::thread& worker : m_workers) worker.join();
}

HRESULT ImageWriteQueue::Submit(const std::string& path, const FrameView& frame, ImageFormat format,
                                AvPixelFormat layout) {
  Job job{0, path, std::vector<uint8_t>(frame.pixels, frame.pixels + frame.Size()), frame, format, layout};
  job.frame.pixels = job.pixels.data();
  std::unique_lock<std::mutex> lock(m_mutex);
  m_changed.wait(lock, [&] { return m_jobs.size() < m_maxPending || FAILED(m_failure); });
  if (FAILED(m_failure)) return m_failure;
  job.sequence = m_queued++;
  m_jobs.push_back(std::move(job));
  lock.unlock();
  m_changed.notify_all();
  return S_OK;
}

int64_t ImageWriteQueue::Written() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_written;
}

HRESULT ImageWriteQueue::Finish(std::string* failedPath) {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_changed.wait(lock, [&] { return (m_jobs.empty() && m_busy == 0) || FAILED(m_failure); });
  // After a failure the images still waiting are dropped (all queued after the failed one, since
  // the workers take them in order); those being written run to their end, and none queued after
  // the failed one takes its name.
  m_jobs.clear();
  m_changed.wait(lock, [&] { return m_busy == 0; });
  if (failedPath) *failedPath = m_failedPath;
  return m_failure;
}

void ImageWriteQueue::Work() {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    m_changed.wait(lock, [&] { return !m_jobs.empty() || m_closing; });
    if (m_jobs.empty()) return;  // closing
    Job job = std::move(m_jobs.front());
    m_jobs.pop_front();
    ++m_busy;
    lock.unlock();
    m_changed.notify_all();  // room for another Submit
    bool refused = false;
    const HRESULT status = WriteImage(job.path, job.frame, job.format, job.layout, [&] {
      refused = !AwaitTurn(job.sequence);
      return !refused;
    });
    lock.lock();
    --m_busy;
    if (SUCCEEDED(status)) {
      ++m_written;  // it had its turn: every image before it has its name
    } else if (!refused && job.sequence < m_failedSequence) {
      m_failure = status;
      m_failedSequence = job.sequence;
      m_failedPath = job.path;
    }
    m_changed.notify_all();
  }
}

bool ImageWriteQueue::AwaitTurn(int64_t sequence) {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_changed.wait(lock, [&] { return m_written == sequence || m_failedSequence < sequence; });
  return m_written == sequence;
}
