// BandWorkers: the caller and its worker threads run the parts of one job.
#include "decoder/BandWorkers.h"

namespace {
// Semaphore bound: more parts than this are never waited for at once.
constexpr int32_t kMaxPending = 1 << 16;
}  // namespace

BandWorkers::~BandWorkers() {
  m_ending = true;
  for (auto& worker : m_workers) {
    if (worker->thread != nullptr) worker->start->Set();
  }
  m_workers.clear();  // each thread object waits for its procedure to end
}

uint32_t BandWorkers::WorkerMain(void* parameter) {
  auto* worker = static_cast<Worker*>(parameter);
  BandWorkers& owner = *worker->owner;
  for (;;) {
    if (worker->start->Wait(INFINITE) != platform::WaitResult::Signalled) return 1;
    if (owner.m_ending) return 0;
    (*owner.m_part)(worker->index);
    owner.m_finished->Release(1);
  }
}

bool BandWorkers::Grow(int parts) {
  if (m_finished == nullptr) m_finished = platform::Semaphore::Create(0, kMaxPending);
  if (m_finished == nullptr) return false;
  while (static_cast<int>(m_workers.size()) < parts - 1) {
    auto worker = std::make_unique<Worker>();
    worker->owner = this;
    worker->index = static_cast<int>(m_workers.size()) + 1;
    worker->start = platform::Event::Create(false, false);
    if (worker->start == nullptr) return false;
    worker->thread = platform::Thread::Create(&BandWorkers::WorkerMain, worker.get(), false);
    if (worker->thread == nullptr) return false;
    m_workers.push_back(std::move(worker));
  }
  return true;
}

void BandWorkers::Run(int parts, const std::function<void(int)>& part) {
  if (parts <= 0) return;
  Grow(parts);
  m_part = &part;
  // Workers take parts 1, 2, ... in turn; from the first part without a started worker on,
  // the parts run here.
  int started = 0;
  int firstHere = parts;
  for (int i = 1; i < parts; ++i) {
    if (i - 1 < static_cast<int>(m_workers.size()) && m_workers[i - 1]->start->Set()) {
      ++started;
      continue;
    }
    firstHere = i;
    break;
  }
  part(0);
  for (int i = firstHere; i < parts; ++i) part(i);
  for (int i = 0; i < started; ++i) m_finished->Wait(INFINITE);
  m_part = nullptr;
}
