// ISharedMemory on the platform's named shared memory, with StreamCopy for every copy.
#include "ipc/ISharedMemory.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "buffers/StreamCopy.h"
#include "platform/Folders.h"
#include "platform/LastError.h"
#include "platform/Process.h"

ISharedMemory::ISharedMemory() = default;

ISharedMemory::~ISharedMemory() { Release(); }

HRESULT ISharedMemory::Create(uint32_t size, uint32_t flags) {
  // A file made for an earlier region belongs to that region: it goes before a new one is made,
  // so that no file is left behind and a region is file-backed only when asked.
  CloseBackingFile();
  if (flags & SMF_BACKING_FILE) {
    std::string folder;
    // Only a name that is one path component makes a file, so the file stays in the folder.
    if (platform::SharedMemoryObject::IsValidName(m_name.str()) && platform::DocumentsFolder(&folder)) {
      m_filePath.Format("%s%c%s", folder.c_str(), platform::PathSeparator(), m_name.GetString());
      m_file = platform::BackingFile::Create(m_filePath.str());
    }
    // Without the file the region goes on, backed by memory alone.
    if (!m_file) m_filePath.Empty();
  }
  std::unique_ptr<platform::SharedMemoryObject> mapping =
      platform::SharedMemoryObject::Create(m_name.str(), size, m_file.get());
  // Read before the old mapping handle is closed, which could touch the last error. The new
  // handle replaces any held before; that one is closed rather than lost.
  const DWORD error = GetLastError();
  m_mapping = std::move(mapping);
  if (error != ERROR_SUCCESS) return HRESULT_FROM_WIN32(error);
  if (!m_mapping) return E_FAIL;
  m_size = size;
  return S_OK;
}

HRESULT ISharedMemory::Open() {
  std::unique_ptr<platform::SharedMemoryObject> mapping = platform::SharedMemoryObject::Open(m_name.str());
  const HRESULT hr = mapping ? S_OK : LastErrorStatus();
  m_mapping = std::move(mapping);
  return hr;
}

HRESULT ISharedMemory::Map() {
  if (!m_mapping) {
    SetLastError(ERROR_INVALID_HANDLE);
    return LastErrorStatus();
  }
  void* view = m_mapping->Map(nullptr);
  const HRESULT hr = view ? S_OK : LastErrorStatus();
  // A view mapped before is given back rather than lost.
  m_view.reset(view);
  if (FAILED(hr)) return hr;
  const uint64_t region = platform::QueryViewSize(view);
  // An opened mapping learns its size from the view, whole pages. A size kept from an earlier
  // region that is larger than this view is cut down to it, so that no copy runs past the view.
  if (region != 0 && (m_size == 0 || m_size > region))
    m_size = static_cast<uint32_t>(std::min<uint64_t>(region, UINT32_MAX));
  return S_OK;
}

HRESULT ISharedMemory::Unmap() {
  if (!m_view) return S_FALSE;
  if (!platform::UnmapView(m_view.get())) return LastErrorStatus();
  m_view.release();
  return S_OK;
}

HRESULT ISharedMemory::CloseMapping() {
  if (!m_mapping) return S_FALSE;
  m_mapping.reset();
  return S_OK;
}

HRESULT ISharedMemory::Release() {
  (void)Unmap();
  const HRESULT hr = CloseMapping();
  CloseBackingFile();
  return hr;
}

void ISharedMemory::CloseBackingFile() {
  if (!m_file) return;
  m_file.reset();
  (void)platform::DeleteFile(m_filePath.str());
  m_filePath.Empty();
}

HRESULT ISharedMemory::CheckCopy(const void* buffer, uint32_t count, uint32_t* bytes) const {
  if (!buffer) return E_INVALIDARG;
  if (count > m_size) return E_INVALIDARG;
  if (!m_view) return E_POINTER;
  *bytes = count != 0 ? count : m_size;
  return S_OK;
}

HRESULT ISharedMemory::Read(void* destination, uint32_t count) {
  uint32_t bytes = 0;
  const HRESULT hr = CheckCopy(destination, count, &bytes);
  if (FAILED(hr)) return hr;
  StreamCopyLarge(destination, m_view.get(), bytes);
  return S_OK;
}

HRESULT ISharedMemory::Write(const void* source, uint32_t count) {
  uint32_t bytes = 0;
  const HRESULT hr = CheckCopy(source, count, &bytes);
  if (FAILED(hr)) return hr;
  StreamCopyLarge(m_view.get(), source, bytes);
  return S_OK;
}

const char* ISharedMemory::GetFilePath() { return m_filePath.GetString(); }

void ISharedMemory::SetFilePath(const char* path) { m_filePath = path; }

const char* ISharedMemory::GetName() { return m_name.GetString(); }

void ISharedMemory::SetName(const char* name) {
  // The view, when there is one, stays mapped and usable.
  if (m_mapping) CloseMapping();
  m_name = name;
}

void* ISharedMemory::GetView() { return m_view.get(); }
