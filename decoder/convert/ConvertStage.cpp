#include "decoder/convert/ConvertStage.h"

#include <utility>

ConvertStage::ConvertStage()
    : m_handedOver(platform::Event::Create(false, false)), m_idle(platform::Event::Create(true, true)) {
  if (m_handedOver != nullptr && m_idle != nullptr) m_thread = platform::Thread::Create(&ConvertStage::ThreadMain, this, false);
}

ConvertStage::~ConvertStage() {
  if (m_thread == nullptr) return;
  Finish();
  m_ending = true;
  m_handedOver->Set();
  m_thread.reset();  // waits for the thread to end
}

void ConvertStage::Submit(std::function<void()> job) {
  if (m_thread == nullptr) {
    job();
    return;
  }
  Finish();
  m_job = std::move(job);
  m_idle->Reset();
  m_handedOver->Set();
}

void ConvertStage::Finish() {
  if (m_thread != nullptr) (void)m_idle->Wait(INFINITE);
}

// The job runs with no lock of the stage held, so that Finish and Submit only wait on its end.
uint32_t ConvertStage::ThreadMain(void* parameter) {
  auto* stage = static_cast<ConvertStage*>(parameter);
  for (;;) {
    if (stage->m_handedOver->Wait(INFINITE) != platform::WaitResult::Signalled) return 1;
    if (stage->m_ending) return 0;
    std::function<void()> job = std::move(stage->m_job);
    stage->m_job = nullptr;
    job();
    job = nullptr;  // what the job holds goes before the owner learns it is done
    stage->m_idle->Set();
  }
}
