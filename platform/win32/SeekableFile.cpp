// Win32: a file checked by its attributes before it is opened, opened without sharing its
// deletion (so that its name cannot be given to another file while it is held), and checked to
// be a disk file on the handle.
#include "platform/SeekableFile.h"

#include "platform/win32/WinSdk.h"

namespace platform {

SeekableFile::~SeekableFile() { Close(); }

// A pipe name opened with CreateFile connects as a client and never waits for a server, so the
// open cannot block; GetFileType then refuses it, as it refuses a character device.
HRESULT SeekableFile::Open(const char* path) {
  Close();
  if (path == nullptr || *path == '\0') {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  }
  const DWORD attributes = ::GetFileAttributesA(path);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    SetLastError(ERROR_BAD_FILE_TYPE);
    return kNotSeekableFileStatus;
  }
  HANDLE file = ::CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return HRESULT_FROM_WIN32(GetLastError());
  if (::GetFileType(file) != FILE_TYPE_DISK) {
    ::CloseHandle(file);
    SetLastError(ERROR_BAD_FILE_TYPE);
    return kNotSeekableFileStatus;
  }
  m_handle = reinterpret_cast<intptr_t>(file);
  m_heldPath = path;  // held without FILE_SHARE_DELETE: nobody can rename or replace it meanwhile
  return S_OK;
}

void SeekableFile::Close() {
  if (m_handle != -1) ::CloseHandle(reinterpret_cast<HANDLE>(m_handle));
  m_handle = -1;
  m_heldPath.clear();
}

}  // namespace platform
