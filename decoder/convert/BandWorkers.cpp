// BandWorkers: the caller and its worker threads run the parts of one job.
#include "decoder/convert/BandWorkers.h"

namespace {
// Semaphore bound: more parts than this are never waited for at once.
constexpr int32_t kMaxPending = 1 << 16;
}  // namespace

BandWorkers::~BandWorkers() {
  m_ending = true;
  for (auto& worker : m_workers) worker->start->Set();
  m_workers.clear();  // each thread object waits for its procedure to end
}

void BandWorkers::TakeParts() {
  for (int i = m_next.fetch_add(1); i < m_parts; i = m_next.fetch_add(1)) (*m_part)(i);
}

uint32_t BandWorkers::WorkerMain(void* parameter) {
  auto* worker = static_cast<Worker*>(parameter);
  BandWorkers& owner = *worker->owner;
  for (;;) {
    if (worker->start->Wait(INFINITE) != platform::WaitResult::Signalled) return 1;
    if (owner.m_ending) return 0;
    owner.TakeParts();
    owner.m_finished->Release(1);
  }
}

bool BandWorkers::Grow(int parts) {
  if (m_finished == nullptr) m_finished = platform::Semaphore::Create(0, kMaxPending);
  if (m_finished == nullptr) return false;
  while (static_cast<int>(m_workers.size()) < parts - 1) {
    auto worker = std::make_unique<Worker>();
    worker->owner = this;
    worker->start = platform::Event::Create(false, false);
    if (worker->start == nullptr) return false;
    worker->thread = platform::Thread::Create(&BandWorkers::WorkerMain, worker.get(), false);
    if (worker->thread == nullptr) return false;
    m_workers.push_back(std::move(worker));
  }
  return true;
}

// Parts go to whoever is free first, so that a worker woken late (a busy machine) leaves its
// parts to the others and the caller.
void BandWorkers::Run(int parts, const std::function<void(int)>& part) {
  if (parts <= 0) return;
  Grow(parts);
  m_part = &part;
  m_parts = parts;
  m_next.store(0);
  int started = 0;
  for (int i = 0; i < parts - 1 && i < static_cast<int>(m_workers.size()); ++i) {
    if (m_workers[i]->start->Set()) ++started;
  }
  TakeParts();
  for (int i = 0; i < started; ++i) m_finished->Wait(INFINITE);
  m_part = nullptr;
}
