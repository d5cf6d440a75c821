// ConvertStage: threads of its own (lanes) that run the jobs of one owner side by side, so that
// the decode-ahead step hands the conversion of a picture over instead of waiting for it, and
// several pictures are converted at once; the jobs' final parts run in the order handed over.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/Sync.h"
#include "platform/Thread.h"

// The owner hands jobs over from one thread at a time (the decode-ahead step does so under the
// service lock; Fetch only waits for them). Jobs go to the lanes in turn, one job per lane at a time: job k runs
// on lane k mod Lanes(). Each lane blocks on an event while it has no job; the lanes are ended,
// after the jobs in hand, by the destructor.
class ConvertStage {
 public:
  // Starts `lanes` threads (at least one). Without them (a thread or an event could not be made,
  // Ready() false) jobs run on the owner's thread as they are handed over.
  explicit ConvertStage(int lanes = 1);
  ~ConvertStage();
  ConvertStage(const ConvertStage&) = delete;
  ConvertStage& operator=(const ConvertStage&) = delete;

  bool Ready() const { return !m_lanes.empty(); }
  int Lanes() const { return m_lanes.empty() ? 1 : static_cast<int>(m_lanes.size()); }
  // The lane the next job goes to.
  int NextLane() const { return m_next; }
  // Waits until the next lane's job in hand is done, then hands `work` over to that lane and
  // returns at once. `work` runs beside the other lanes' jobs; `inOrder`, when given, runs after
  // it and after the `inOrder` part of every job handed over before.
  void Submit(std::function<void()> work, std::function<void()> inOrder = nullptr);
  // Waits until no lane has a job in hand. What the jobs wrote is then visible to the caller.
  void Finish();
  // Waits until `lane` has no job in hand; nothing for a lane the stage does not have.
  void FinishLane(int lane);

 private:
  struct Lane {
    ConvertStage* stage = nullptr;
    int index = 0;
    std::unique_ptr<platform::Event> handedOver;  // auto-reset: a job, or the end, was handed over
    std::unique_ptr<platform::Event> idle;        // manual-reset: set while no job is in hand
    std::unique_ptr<platform::Event> turn;        // auto-reset: this lane's in-order part may run
    // Written by the owner while `idle` is set, before it sets `handedOver`; read by the lane's
    // thread after its wait on `handedOver`. The events order the two.
    std::function<void()> work;
    std::function<void()> inOrder;
    bool ending = false;
    std::unique_ptr<platform::Thread> thread;  // started last, so that it sees every member made
  };
  static uint32_t LaneMain(void* lane);
  // Ends and joins the lanes' threads after their jobs in hand.
  void EndLanes();

  std::vector<std::unique_ptr<Lane>> m_lanes;  // made by the constructor, fixed after it
  int m_next = 0;  // the lane of the next job; the owner's only
};
