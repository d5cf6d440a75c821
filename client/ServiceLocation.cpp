#include "client/ServiceLocation.h"

#include <filesystem>
#include <system_error>

#include "platform/Process.h"
#include "protocol/AvProtocol.h"

#ifndef VOREL_BINDIR_FROM_LIBDIR
#define VOREL_BINDIR_FROM_LIBDIR "../bin"
#endif

namespace client {

std::vector<std::string> ServiceCandidates() {
  namespace fs = std::filesystem;
  const std::string fileName = std::string(kServiceFileName) + platform::ExecutableSuffix();
  std::vector<std::string> candidates;
  const auto add = [&](const fs::path& path) {
    const std::string text = path.lexically_normal().string();
    for (const std::string& known : candidates) {
      if (known == text) return;
    }
    candidates.push_back(text);
  };
  if (const std::string self = platform::ModulePath(); !self.empty()) add(fs::path(self).parent_path() / fileName);
  if (const std::string library = ClientModulePath(); !library.empty()) {
    add(fs::path(library).parent_path() / VOREL_BINDIR_FROM_LIBDIR / fileName);
  }
  if (candidates.empty()) candidates.push_back(fileName);
  return candidates;
}

std::string DefaultServicePath() {
  const std::vector<std::string> candidates = ServiceCandidates();
  for (const std::string& candidate : candidates) {
    std::error_code error;
    if (std::filesystem::is_regular_file(candidate, error)) return candidate;
  }
  return candidates.front();
}

}  // namespace client
