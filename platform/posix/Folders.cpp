// POSIX: the user's folders after the XDG base and user directory conventions; file deletion.
#include "platform/Folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "platform/LastError.h"

namespace platform {
namespace {

// $HOME, else the home directory of the user's account entry; empty when neither is known.
std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home && *home) return home;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir)
    return found->pw_dir;
  return std::string();
}

// A folder value of the user-dirs convention: "$HOME" or "$HOME/..." relative to the home folder,
// or an absolute path. Anything else is not a usable value: empty.
std::string ExpandFolder(const std::string& value, const std::string& home) {
  const std::string prefix = "$HOME";
  if (value.compare(0, prefix.size(), prefix) == 0 &&
      (value.size() == prefix.size() || value[prefix.size()] == '/'))
    return home.empty() ? std::string() : home + value.substr(prefix.size());
  if (!value.empty() && value[0] == '/') return value;
  return std::string();
}

// XDG_DOCUMENTS_DIR from user-dirs.dirs in the configuration folder: a line
// XDG_DOCUMENTS_DIR="value", where a backslash takes the next character literally.
std::string FolderFromUserDirs(const std::string& home) {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const std::string folder = config && *config == '/' ? std::string(config) : home + "/.config";
  std::ifstream file(folder + "/user-dirs.dirs");
  const std::string key = "XDG_DOCUMENTS_DIR=\"";
  std::string line;
  std::string found;
  while (std::getline(file, line)) {
    const size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line.compare(start, key.size(), key) != 0) continue;
    std::string value;
    bool closed = false;
    for (size_t i = start + key.size(); i < line.size(); ++i) {
      if (line[i] == '\\' && i + 1 < line.size()) {
        value += line[++i];
      } else if (line[i] == '"') {
        closed = true;
        break;
      } else {
        value += line[i];
      }
    }
    if (closed) found = value;  // the last assignment wins, as when the file is sourced
  }
  return found;
}

// Makes the folder and any missing parents; false with errno set.
bool MakeFolders(const std::string& path) {
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) break;
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode)) {
    errno = ENOTDIR;
    return false;
  }
  return true;
}

}  // namespace

bool DocumentsFolder(std::string* path) {
  const std::string home = HomeFolder();
  std::string folder;
  if (const char* fromEnvironment = std::getenv("XDG_DOCUMENTS_DIR"))
    folder = ExpandFolder(fromEnvironment, home);
  if (folder.empty() && !home.empty()) folder = ExpandFolder(FolderFromUserDirs(home), home);
  if (folder.empty() && !home.empty()) folder = home + "/Documents";
  if (folder.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (!MakeFolders(folder)) {
    SetLastErrorFromNative(errno);
    return false;
  }
  *path = folder;
  return true;
}

bool DeleteFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0) {
    SetLastErrorFromNative(errno);
    return false;
  }
  return true;
}

}  // namespace platform
