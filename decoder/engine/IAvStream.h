// IAvStream: what describes the open source: its name, the current frame index, the picture size.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/CString.h"
#include "platform/Status.h"


class IAvStream {
 public:
  virtual ~IAvStream() = default;

  // *out = frame index; S_OK.
  virtual HRESULT GetFrameIndex(int* out);
  virtual HRESULT SetFrameIndex(int index);
  // Low 32 bits of the dts of the last video packet read; kStatusNoStream without a video stream.
  virtual HRESULT GetTimestamp(int* out) = 0;
  // Positions the video decoder on the picture at `timestamp` (video time base, sign-extended).
  virtual HRESULT SeekTimestamp(int timestamp) = 0;
  virtual const char* GetName();
  virtual HRESULT SetName(const char* name);
  virtual int Width() = 0;
  virtual int Height() = 0;
  virtual int BitsPerPixel() = 0;
  // Bytes of one frame in the output layout: stride (rounded up to 4) times Height().
  virtual int FrameSize();

 protected:
  // The frame index and the name as a derived class reads and sets them itself: not virtual, so
  // that no override of the operations above is reached from inside.
  int CurrentFrameIndex() const { return m_frameIndex.load(std::memory_order_relaxed); }
  void StoreFrameIndex(int index) { m_frameIndex.store(index, std::memory_order_relaxed); }
  const char* SourceName() const { return m_name.GetString(); }
  void StoreName(const char* name) { m_name = name; }

 private:
  CString m_name;
  // The number of the frame whose picture is in the output buffer; -1 for none. Written under the
  // service lock (and by StartDecodeAhead while no thread runs); atomic so that a reader on
  // another thread never races with the writer.
  std::atomic<int32_t> m_frameIndex{-1};
};
