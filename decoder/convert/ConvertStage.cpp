#include "decoder/convert/ConvertStage.h"

#include <algorithm>
#include <utility>

// The lanes' events are made first and their threads started after, so that a lane that cannot
// be made leaves no thread behind: the stage then runs jobs on the owner's thread.
ConvertStage::ConvertStage(int lanes) {
  const int count = std::max(lanes, 1);
  for (int i = 0; i < count; ++i) {
    auto lane = std::make_unique<Lane>();
    lane->stage = this;
    lane->index = i;
    lane->handedOver = platform::Event::Create(false, false);
    lane->idle = platform::Event::Create(true, true);
    lane->turn = platform::Event::Create(false, i == 0);
    if (lane->handedOver == nullptr || lane->idle == nullptr || lane->turn == nullptr) {
      m_lanes.clear();
      return;
    }
    m_lanes.push_back(std::move(lane));
  }
  for (auto& lane : m_lanes) {
    lane->thread = platform::Thread::Create(&ConvertStage::LaneMain, lane.get(), false);
    if (lane->thread == nullptr) {
      EndLanes();
      return;
    }
  }
}

ConvertStage::~ConvertStage() { EndLanes(); }

void ConvertStage::EndLanes() {
  Finish();
  for (auto& lane : m_lanes) {
    if (lane->thread == nullptr) continue;
    lane->ending = true;
    lane->handedOver->Set();
    lane->thread.reset();  // waits for the thread to end
  }
  m_lanes.clear();
}

void ConvertStage::Submit(std::function<void()> work, std::function<void()> inOrder) {
  if (m_lanes.empty()) {
    if (work) work();
    if (inOrder) inOrder();
    return;
  }
  Lane& lane = *m_lanes[m_next];
  FinishLane(m_next);
  lane.work = std::move(work);
  lane.inOrder = std::move(inOrder);
  lane.idle->Reset();
  lane.handedOver->Set();
  m_next = (m_next + 1) % static_cast<int>(m_lanes.size());
}

void ConvertStage::Finish() {
  for (int i = 0; i < static_cast<int>(m_lanes.size()); ++i) FinishLane(i);
}

void ConvertStage::FinishLane(int lane) {
  if (lane < 0 || lane >= static_cast<int>(m_lanes.size()) || m_lanes[lane]->thread == nullptr) return;
  (void)m_lanes[lane]->idle->Wait(INFINITE);
}

// The job runs with no lock of the stage held, so that Finish and Submit only wait on its end.
// Every job takes its lane's turn and passes it to the next lane, also without an in-order part,
// so that the turns follow the order the jobs were handed over in.
uint32_t ConvertStage::LaneMain(void* parameter) {
  auto* lane = static_cast<Lane*>(parameter);
  ConvertStage& stage = *lane->stage;
  for (;;) {
    if (lane->handedOver->Wait(INFINITE) != platform::WaitResult::Signalled) return 1;
    if (lane->ending) return 0;
    std::function<void()> work = std::move(lane->work);
    std::function<void()> inOrder = std::move(lane->inOrder);
    lane->work = nullptr;
    lane->inOrder = nullptr;
    if (work) work();
    work = nullptr;  // what the job holds goes before the owner learns it is done
    (void)lane->turn->Wait(INFINITE);
    if (inOrder) inOrder();
    inOrder = nullptr;
    const size_t next = (static_cast<size_t>(lane->index) + 1) % stage.m_lanes.size();
    stage.m_lanes[next]->turn->Set();
    lane->idle->Set();
  }
}
