// ISharedMemory: one named shared memory region with its one view and copies to and from its start.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/CString.h"
#include "platform/SharedMemory.h"
#include "platform/Status.h"

// Flag bit of Create: back the region with a file in the user's documents folder.
constexpr uint32_t SMF_BACKING_FILE = 0x01;

// The region has no header: every copy starts at its first byte. Used on one thread only.
class ISharedMemory {
 public:
  ISharedMemory();
  // Release, then the strings go.
  virtual ~ISharedMemory();
  ISharedMemory(const ISharedMemory&) = delete;
  ISharedMemory& operator=(const ISharedMemory&) = delete;

  // Creates the mapping named GetName() of `size` bytes. HRESULT_ALREADY_EXISTS when the name
  // exists already (the existing mapping is then held and the size unchanged); fold(last error) on
  // failure.
  [[nodiscard]] virtual HRESULT Create(uint32_t size, uint32_t flags);
  // Opens the existing mapping named GetName(); fold(last error) on failure.
  [[nodiscard]] virtual HRESULT Open();
  // Maps the whole mapping; fold(last error) on failure, the view staying null.
  [[nodiscard]] virtual HRESULT Map();
  // 1 when there is no view; fold(last error) when unmapping fails, the view staying.
  virtual HRESULT Unmap();
  // 1 when no mapping handle is held, else 0.
  virtual HRESULT CloseMapping();
  // Unmaps, closes the mapping, closes and deletes a backing file; the status of CloseMapping.
  virtual HRESULT Release();
  // Copy `count` bytes (0: the whole size) from the start of the view / to the start of the view.
  // E_INVALIDARG for a null pointer or a count above the size, E_POINTER without a view.
  [[nodiscard]] virtual HRESULT Read(void* destination, uint32_t count);
  [[nodiscard]] virtual HRESULT Write(const void* source, uint32_t count);
  virtual const char* GetFilePath();
  virtual void SetFilePath(const char* path);
  virtual const char* GetName();
  virtual void SetName(const char* name);
  virtual void* GetView();

 private:
  // Checks shared by Read and Write; 0 with the number of bytes to copy in `*bytes`.
  HRESULT CheckCopy(const void* buffer, uint32_t count, uint32_t* bytes) const;
  // Closes and deletes the backing file when one is open, emptying the path.
  void CloseBackingFile();

  CString m_filePath;                                 // the backing file's path, when one was made
  std::unique_ptr<platform::BackingFile> m_file;      // null: no backing file
  CString m_name;                                     // the mapping name
  std::unique_ptr<platform::SharedMemoryObject> m_mapping;  // null: no mapping handle
  platform::UniqueView m_view;                        // the one mapped view, or none
  uint32_t m_size = 0;                                // bytes: set by Create, or learned by Map
};
