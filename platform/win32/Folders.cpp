// Win32: the user's documents folder from the shell, file deletion.
#include "platform/Folders.h"

#include "platform/win32/WinSdk.h"

namespace platform {

// CSIDL_PERSONAL with the create flag: the folder is made when it is missing.
bool DocumentsFolder(std::string* path) {
  char folder[MAX_PATH] = {};
  SetLastError(ERROR_SUCCESS);
  if (!::SHGetSpecialFolderPathA(nullptr, folder, CSIDL_PERSONAL, TRUE)) {
    if (GetLastError() == ERROR_SUCCESS) SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  *path = folder;
  return true;
}

bool DeleteFile(const std::string& path) { return ::DeleteFileA(path.c_str()) != FALSE; }

}  // namespace platform
