// Win32: named shared memory as a file-mapping object, its backing file, and its views.
#include "platform/SharedMemory.h"

#include "platform/win32/Handle.h"
#include "platform/win32/OwnUserSecurity.h"

namespace platform {
namespace {

// The size of a section this process did not create, which VirtualQuery gives only rounded up to
// whole pages. ntdll exports the query on every Windows version (Wine answers whole pages too);
// it is looked up once at run time.
bool SectionSize(HANDLE section, uint64_t* size) {
  struct SectionBasicInformation {
    void* baseAddress;
    unsigned long allocationAttributes;
    LARGE_INTEGER maximumSize;
  };
  using QuerySection = LONG(__stdcall*)(HANDLE, int, void*, SIZE_T, SIZE_T*);
  static const QuerySection query = reinterpret_cast<QuerySection>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleA("ntdll.dll"), "NtQuerySection")));
  SectionBasicInformation information{};
  if (!query || query(section, 0 /* SectionBasicInformation */, &information, sizeof(information), nullptr) < 0) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return false;
  }
  *size = static_cast<uint64_t>(information.maximumSize.QuadPart);
  return true;
}

// The region of a view made by Map: the allocation that starts at `view`.
bool ViewRegion(const void* view, MEMORY_BASIC_INFORMATION* region) {
  if (view == nullptr || ::VirtualQuery(view, region, sizeof(*region)) != sizeof(*region) ||
      region->AllocationBase != view || region->Type != MEM_MAPPED) {
    SetLastError(ERROR_INVALID_ADDRESS);
    return false;
  }
  return true;
}

class Win32BackingFile final : public BackingFile {
 public:
  explicit Win32BackingFile(win32::UniqueKernelHandle file) : m_file(std::move(file)) {}
  HANDLE Handle() const { return m_file.get(); }

 private:
  win32::UniqueKernelHandle m_file;
};

class Win32SharedMemoryObject final : public SharedMemoryObject {
 public:
  // `size` is the size the creator asked for; 0 for an object that was opened or existed already.
  Win32SharedMemoryObject(win32::UniqueKernelHandle section, uint32_t size)
      : m_section(std::move(section)), m_size(size) {}

  void* Map(uint64_t* mappedSize) override {
    uint64_t size = m_size;
    if (size == 0 && !SectionSize(m_section.get(), &size)) return nullptr;
    void* view = ::MapViewOfFile(m_section.get(), FILE_MAP_ALL_ACCESS, 0, 0, 0);
    if (!view) return nullptr;
    // The creator's view gets all its pages at once, so that the first copy into the region
    // does not pay a page fault per page.
    if (m_size != 0) {
      const uint32_t page = PageSize();
      for (uint64_t offset = 0; offset < size; offset += page) {
        (void)*static_cast<volatile const unsigned char*>(static_cast<unsigned char*>(view) + offset);
      }
    }
    if (mappedSize) *mappedSize = size;
    return view;
  }

 private:
  win32::UniqueKernelHandle m_section;
  uint32_t m_size;
};

}  // namespace

// CREATE_ALWAYS: a new file, or the existing one truncated to nothing.
std::unique_ptr<BackingFile> BackingFile::Create(const std::string& path) {
  win32::UniqueKernelHandle file = win32::FromFileHandle(
      ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return nullptr;
  return std::make_unique<Win32BackingFile>(std::move(file));
}

// A backslash would name a kernel namespace ("Global\..."), a slash is refused as on POSIX.
bool SharedMemoryObject::IsValidName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

// The mapping lives in the session's local namespace under the name as given, with a DACL that
// admits only the user of this process. The name lasts as long as any handle or view of the
// object, in any process: the kernel removes it with the last one.
std::unique_ptr<SharedMemoryObject> SharedMemoryObject::Create(const std::string& name, uint32_t size,
                                                               BackingFile* file) {
  if (size == 0 || !IsValidName(name)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto security = win32::OwnUserSecurity::Create();
  if (!security) return nullptr;
  HANDLE backing = file ? static_cast<Win32BackingFile*>(file)->Handle() : INVALID_HANDLE_VALUE;
  win32::UniqueKernelHandle section(
      ::CreateFileMappingA(backing, security->Attributes(), PAGE_READWRITE, 0, size, name.c_str()));
  if (!section) return nullptr;
  const bool existing = GetLastError() == ERROR_ALREADY_EXISTS;
  SetLastError(existing ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return std::make_unique<Win32SharedMemoryObject>(std::move(section), existing ? 0 : size);
}

// The kernel removes a name with the last handle and view of its object, in any process, so no
// ended process can leave one behind.
bool SharedMemoryObject::RemoveName(const std::string& name) {
  SetLastError(IsValidName(name) ? ERROR_NOT_SUPPORTED : ERROR_INVALID_PARAMETER);
  return false;
}

std::unique_ptr<SharedMemoryObject> SharedMemoryObject::Open(const std::string& name) {
  if (!IsValidName(name)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  win32::UniqueKernelHandle section(::OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, name.c_str()));
  if (!section) return nullptr;
  return std::make_unique<Win32SharedMemoryObject>(std::move(section), 0);
}

bool UnmapView(void* view) {
  MEMORY_BASIC_INFORMATION region{};
  if (!ViewRegion(view, &region)) return false;
  return ::UnmapViewOfFile(view) != FALSE;
}

uint64_t QueryViewSize(const void* view) {
  MEMORY_BASIC_INFORMATION region{};
  if (!ViewRegion(view, &region)) return 0;
  return static_cast<uint64_t>(region.RegionSize);
}

uint32_t PageSize() {
  SYSTEM_INFO system{};
  ::GetSystemInfo(&system);
  return static_cast<uint32_t>(system.dwPageSize);
}

}  // namespace platform
