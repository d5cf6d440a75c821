// Portable: CRingBuffer on the platform layer's semaphores, events and recursive mutex.
#include "buffers/RingBuffer.h"

#include <cstdint>

#include "platform/LastError.h"

using platform::WaitResult;

CRingBuffer::Lock::Lock(CRingBuffer& ring) : m_mutex(ring.m_hMutex.get()) {
  if (m_mutex != nullptr) m_mutex->Lock();
}

CRingBuffer::Lock::~Lock() {
  if (m_mutex != nullptr) m_mutex->Unlock();
}

CRingBuffer::CRingBuffer() : m_hMutex(platform::RecursiveMutex::Create()) {}

CRingBuffer::~CRingBuffer() { CRingBuffer::Close(); }

// Under the lock, after a unit of the queue's semaphore was taken: removes the queue's front and
// marks its slot held. A unit without a queued slot cannot occur while the counts are kept in
// step; it is given back and -1 returned.
int CRingBuffer::TakeFront(platform::Semaphore& units, std::deque<int32_t>& queue) {
  if (queue.empty()) {
    (void)units.Release(1);
    return -1;
  }
  const int index = queue.front();
  queue.pop_front();
  m_state[index] |= RBS_HELD;
  return index;
}

// Takes a unit of the queue's semaphore, reads the queue's front under the lock and gives the unit
// back after dropping it.
int CRingBuffer::PeekFront(platform::Semaphore* units, const std::deque<int32_t>& queue, DWORD timeoutMs) {
  if (units == nullptr || units->Wait(timeoutMs) != WaitResult::Signalled) return -1;
  int index = -1;
  {
    Lock lock(*this);
    if (!queue.empty()) index = queue.front();
  }
  (void)units->Release(1);
  return index;
}

int CRingBuffer::AcquireFree(DWORD timeoutMs) {
  if (!m_hFree || m_hFree->Wait(timeoutMs) != WaitResult::Signalled) return -1;
  Lock lock(*this);
  const int index = TakeFront(*m_hFree, m_freeQueue);
  if (index >= 0) --m_freeCount;
  return index;
}

int CRingBuffer::PeekFree(DWORD timeoutMs) { return PeekFront(m_hFree.get(), m_freeQueue, timeoutMs); }

bool CRingBuffer::ReserveFree(DWORD timeoutMs) {
  if (!m_hFree) return false;
  if (m_hFree->Wait(timeoutMs) == WaitResult::Signalled) {
    Lock lock(*this);
    --m_freeCount;
  }
  return true;
}

HRESULT CRingBuffer::Release(int index) {
  if (!m_hFree) return E_HANDLE;
  if (!IsValidIndex(index)) return E_INVALIDARG;
  Lock lock(*this);
  if ((m_state[index] & RBS_HELD) == 0) return S_FALSE;
  if (!m_hFree->Release(1)) return FailureStatus();
  m_state[index] = 0;
  ++m_freeCount;
  m_freeQueue.push_back(index);
  return S_OK;
}

int CRingBuffer::AcquireReady(DWORD timeoutMs) {
  if (!m_hReady || m_hReady->Wait(timeoutMs) != WaitResult::Signalled) return -1;
  Lock lock(*this);
  const int index = TakeFront(*m_hReady, m_readyQueue);
  if (index < 0) return -1;
  --m_readyCount;
  if (m_hHandshake) m_hHandshake->Set();
  m_hFull->Reset();
  return index;
}

int CRingBuffer::PeekReady(DWORD timeoutMs) { return PeekFront(m_hReady.get(), m_readyQueue, timeoutMs); }

HRESULT CRingBuffer::Commit(int index, DWORD timeoutMs) {
  if (!m_hReady) return E_HANDLE;
  // Checked before the handshake, so that a rejected index does not consume it.
  if (!IsValidIndex(index)) return E_INVALIDARG;
  if (m_hHandshake) {
    const WaitResult waited = m_hHandshake->Wait(timeoutMs);
    if (waited == WaitResult::Timeout) return E_ABORT;
    if (waited != WaitResult::Signalled) return FailureStatus();
  }
  Lock lock(*this);
  HRESULT hr = S_OK;
  if ((m_state[index] & RBS_HELD) != 0) {
    if (m_hReady->Release(1)) {
      m_state[index] = RBS_COMMITTED;
      ++m_readyCount;
      m_readyQueue.push_back(index);
      if (static_cast<uint32_t>(m_readyCount) == m_readyCapacity) m_hFull->Set();
      return S_OK;
    }
    hr = FailureStatus();
  }
  // Nothing became ready (the slot was flushed or released while its writer held it, or the
  // semaphore refused): the handshake goes back, or a single-ready ring could never carry
  // another frame, since only taking a ready slot or a flush signals it.
  if (m_hHandshake) m_hHandshake->Set();
  return hr;
}

bool CRingBuffer::IsFull() { return WaitFull(0); }

bool CRingBuffer::WaitFull(DWORD timeoutMs) {
  return m_hFull && m_hFull->Wait(timeoutMs) == WaitResult::Signalled;
}

bool CRingBuffer::AcquireFreeAt(int index) {
  if (!IsValidIndex(index)) return false;
  Lock lock(*this);
  if (!RotateFreeTo(index)) return false;
  const int taken = AcquireFree(0);
  if (taken == index) return true;
  if (taken >= 0) (void)Release(taken);
  return false;
}

bool CRingBuffer::DeferFree(int index) {
  if (!IsValidIndex(index)) return false;
  Lock lock(*this);
  if (!RotateFreeTo(index)) return false;
  m_freeQueue.pop_front();
  m_freeQueue.push_back(index);
  return true;
}

int CRingBuffer::Flush() {
  Lock lock(*this);
  int dropped = 0;
  int oldest = -1;
  for (int index = AcquireReady(0); index >= 0; index = AcquireReady(0)) {
    (void)Release(index);
    if (dropped == 0) oldest = index;
    ++dropped;
  }
  for (unsigned i = 0; i < m_capacity; ++i) {
    if ((m_state[i] & RBS_HELD) != 0) (void)Release(static_cast<int>(i));
  }
  if (m_hHandshake) m_hHandshake->Set();
  if (oldest >= 0) (void)RotateFreeTo(oldest);
  return dropped;
}

bool CRingBuffer::RotateFreeTo(int index) {
  Lock lock(*this);
  if (!IsValidIndex(index) || m_freeQueue.empty()) return false;
  const int start = m_freeQueue.front();
  while (m_freeQueue.front() != index) {
    m_freeQueue.push_back(m_freeQueue.front());
    m_freeQueue.pop_front();
    if (m_freeQueue.front() == start) return false;
  }
  return true;
}

HRESULT CRingBuffer::Create(unsigned count, unsigned flags) {
  if (count == 0) return E_INVALIDARG;
  // A ring that is still created is closed first, so that no slot of the earlier configuration
  // survives in the queues.
  if (m_capacity != 0) Close();
  const HRESULT hr = CreateObjects(count, flags);
  if (FAILED(hr)) {
    Close();
    return hr;
  }
  m_capacity = count;
  m_state.reset(new (std::nothrow) uint32_t[count]);
  if (!m_state) {
    Close();
    return E_OUTOFMEMORY;
  }
  m_freeQueue.clear();
  m_readyQueue.clear();
  for (unsigned i = 0; i < count; ++i) {
    m_state[i] = 0;
    m_freeQueue.push_back(static_cast<int32_t>(i));
  }
  return S_OK;
}

// Makes the kernel objects of Create; the last-error status of the first one that cannot be made.
HRESULT CRingBuffer::CreateObjects(unsigned count, unsigned flags) {
  m_readyCount = 0;
  m_freeCount = count;
  if (!m_hMutex) m_hMutex = platform::RecursiveMutex::Create();
  if (!m_hMutex) return FailureStatus();
  if ((flags & RBF_SINGLE_READY) != 0) {
    m_readyCapacity = 1;
    m_hHandshake = platform::Event::Create(/*manualReset=*/false, /*initiallySignalled=*/true);
    if (!m_hHandshake) return FailureStatus();
  } else {
    m_readyCapacity = count;
  }
  // A count beyond the semaphores' range makes them fail with ERROR_INVALID_PARAMETER.
  m_hReady = platform::Semaphore::Create(0, static_cast<int32_t>(m_readyCapacity));
  if (!m_hReady) return FailureStatus();
  m_hFree = platform::Semaphore::Create(static_cast<int32_t>(count), static_cast<int32_t>(count));
  if (!m_hFree) return FailureStatus();
  m_hFull = platform::Event::Create(/*manualReset=*/false, /*initiallySignalled=*/false);
  if (!m_hFull) return FailureStatus();
  return S_OK;
}

// The queues give their memory back; ResetMembers closes the handles and drops the slot states.
bool CRingBuffer::Close() {
  std::deque<int32_t>().swap(m_freeQueue);
  std::deque<int32_t>().swap(m_readyQueue);
  ResetMembers();
  return true;
}

void CRingBuffer::SetName(const char* name) { m_name = name; }

const char* CRingBuffer::GetName() { return m_name; }

void CRingBuffer::ResetMembers() {
  m_hFree.reset();
  m_hReady.reset();
  m_hHandshake.reset();
  m_hFull.reset();
  m_readyCount = 0;
  m_freeCount = 0;
  m_capacity = 0;
  m_readyCapacity = 0;
  (void)RotateFreeTo(0);
  m_state.reset();
  m_flags = 0;
}
