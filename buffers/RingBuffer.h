// CRingBuffer: a thread-safe pool of numbered slots passed from writers to readers.
// Portable: no operating-system header may be included here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>

#include "buffers/TaggedStorage.h"
#include "buffers/allocator/BlockAllocator.h"
#include "platform/Status.h"
#include "platform/Sync.h"

// Flag word of the frame-buffering classes.
constexpr uint32_t PBF_REALLOC = 0x01;
constexpr uint32_t PBF_GL_PACK = 0x02;
constexpr uint32_t PBF_GL_UNPACK = 0x04;
constexpr uint32_t PBF_HEAP = 0x20;
constexpr uint32_t PBF_EXTERNAL = 0x80;
constexpr uint32_t RBF_SINGLE_READY = 0x100;

// Slot state word: bit 0 held (by a writer or a reader), bit 1 committed.
constexpr uint32_t RBS_HELD = 0x1;
constexpr uint32_t RBS_COMMITTED = 0x2;

// Slots cycle free -> held by a writer (AcquireFree) -> ready (Commit) -> held by a reader
// (AcquireReady) -> free (Release). Waits happen on the semaphores and events before the lock is
// taken; under the lock only zero time-outs are used. Create, Close, SetName and ResetMembers must
// not run while another thread uses the ring. The storage of ring objects comes from the block
// allocator (tag 103).
class CRingBuffer : public TaggedStorage<blockalloc::TAG_RING_OBJECT> {
 public:
  CRingBuffer();
  virtual ~CRingBuffer();
  CRingBuffer(const CRingBuffer&) = delete;
  CRingBuffer& operator=(const CRingBuffer&) = delete;

  // Next free slot, taken for writing; -1 when not created or none in time.
  [[nodiscard]] virtual int AcquireFree(DWORD timeoutMs);
  // The slot AcquireFree would give next, not taken; -1 when not created or none in time.
  [[nodiscard]] virtual int PeekFree(DWORD timeoutMs);
  // Takes one unit of the free count without a slot; false only when not created.
  virtual bool ReserveFree(DWORD timeoutMs);
  // Gives a held slot back to the free queue: S_OK; S_FALSE when not held; E_HANDLE when not
  // created; E_INVALIDARG for an index outside the ring.
  virtual HRESULT Release(int index);
  // Oldest ready slot, taken for reading; -1 when not created or none in time.
  [[nodiscard]] virtual int AcquireReady(DWORD timeoutMs);
  // The slot AcquireReady would give next, not taken; -1 when not created or none in time.
  [[nodiscard]] virtual int PeekReady(DWORD timeoutMs);
  // Queues a held slot as ready: S_OK (also when the slot was flushed meanwhile and is dropped);
  // E_ABORT when the single-ready handshake timed out; E_HANDLE when not created; E_INVALIDARG for
  // an index outside the ring.
  virtual HRESULT Commit(int index, DWORD timeoutMs);
  virtual bool IsFull();
  // True once when the ready queue has become full since the last reader took a slot.
  virtual bool WaitFull(DWORD timeoutMs);
  // Takes one particular free slot for writing; false when it is not free or out of range.
  virtual bool AcquireFreeAt(int index);
  // Moves a free slot to the back of the free queue; false when it is not free or out of range.
  virtual bool DeferFree(int index);
  // Frees every slot; returns how many ready slots were dropped.
  virtual int Flush();
  // Rotates the free queue until index is at its front; false when it is not in the queue.
  virtual bool RotateFreeTo(int index);
  // Makes the slots and their kernel objects: S_OK; E_INVALIDARG for a count of 0;
  // E_OUTOFMEMORY or the last-error status when an object cannot be made (all closed again).
  [[nodiscard]] virtual HRESULT Create(unsigned count, unsigned flags);
  // Undoes Create; the lock and the label stay. Always true.
  virtual bool Close();
  virtual void SetName(const char* name);
  virtual const char* GetName();
  virtual void ResetMembers();

  unsigned Capacity() const { return m_capacity; }

 protected:
  // Scoped hold of the ring's lock.
  class Lock {
   public:
    explicit Lock(CRingBuffer& ring);
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    platform::RecursiveMutex* m_mutex;
  };

  bool IsValidIndex(int index) const { return index >= 0 && static_cast<unsigned>(index) < m_capacity; }

  // Handles are made by Create and closed by Close; they are only read by the slot operations.
  std::unique_ptr<platform::Semaphore> m_hFree;
  std::unique_ptr<platform::Semaphore> m_hReady;
  std::unique_ptr<platform::RecursiveMutex> m_hMutex;  // made by the constructor, closed by the destructor
  std::unique_ptr<platform::Event> m_hHandshake;       // single-ready mode only
  std::unique_ptr<platform::Event> m_hFull;
  unsigned m_capacity = 0;                   // fixed between Create and Close
  std::deque<int32_t> m_freeQueue;           // guarded by m_hMutex
  std::deque<int32_t> m_readyQueue;          // guarded by m_hMutex
  int32_t m_readyCount = 0;                  // guarded by m_hMutex
  uint32_t m_freeCount = 0;                  // guarded by m_hMutex
  uint32_t m_readyCapacity = 0;              // fixed between Create and Close
  const char* m_name = "Ring Buffer";
  std::unique_ptr<uint32_t[]> m_state;       // words guarded by m_hMutex
  uint32_t m_flags = 0;                      // set by the pixel ring's create calls

 private:
  HRESULT CreateObjects(unsigned count, unsigned flags);
  int TakeFront(platform::Semaphore& units, std::deque<int32_t>& queue);
  int PeekFront(platform::Semaphore* units, const std::deque<int32_t>& queue, DWORD timeoutMs);
};
