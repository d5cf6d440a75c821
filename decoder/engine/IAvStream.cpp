// IAvStream: the base class's own operations.
#include "decoder/engine/IAvStream.h"

#include "protocol/AvProtocol.h"

HRESULT IAvStream::GetFrameIndex(int* out) {
  if (out == nullptr) return E_POINTER;
  *out = CurrentFrameIndex();
  return S_OK;
}

HRESULT IAvStream::SetFrameIndex(int index) {
  // The index is stored unchecked against any frame count.
  StoreFrameIndex(index);
  return S_OK;
}

// The pointer comes from the stored name itself, so copy the text if it must outlast a later
// SetName.
const char* IAvStream::GetName() { return SourceName(); }

HRESULT IAvStream::SetName(const char* name) {
  StoreName(name);
  return S_OK;
}

int IAvStream::FrameSize() { return FrameStride(Width(), BitsPerPixel()) * Height(); }
