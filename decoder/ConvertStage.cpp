#include "decoder/ConvertStage.h"

#include <utility>

ConvertStage::ConvertStage() : m_thread(&ConvertStage::Run, this) {}

ConvertStage::~ConvertStage() {
  {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return !m_busy; });
    m_stopping = true;
  }
  m_changed.notify_all();
  m_thread.join();
}

void ConvertStage::Submit(std::function<void()> job) {
  {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return !m_busy; });
    m_job = std::move(job);
    m_busy = true;
  }
  m_changed.notify_all();
}

void ConvertStage::Finish() {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_changed.wait(lock, [this] { return !m_busy; });
}

// The job runs outside the mutex, so that Finish and Submit only wait, they never block it.
void ConvertStage::Run() {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    m_changed.wait(lock, [this] { return m_busy || m_stopping; });
    if (!m_busy) return;  // stopping, and no job left
    std::function<void()> job = std::move(m_job);
    m_job = nullptr;
    lock.unlock();
    job();
    job = nullptr;  // what the job holds goes before the owner learns it is done
    lock.lock();
    m_busy = false;
    m_changed.notify_all();
  }
}
