/*
 * Gathers the paths where the service executable may lie, afresh on every call, from the
 * environment, the module paths and build-time settings, then picks the first that is a file. The
 * list is never empty, which DefaultServicePath relies on when it falls back to the front.
 */
#include "client/ServiceLocation.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/Process.h"
#include "protocol/AvProtocol.h"

#ifndef VOREL_BINDIR_FROM_LIBDIR
// Taken from the library's own folder: /opt/x/lib becomes /opt/x/lib/../bin, which normalizes to
// /opt/x/bin.
#define VOREL_BINDIR_FROM_LIBDIR "../bin"
#endif
// The bin folder of the prefix the tree was configured to install into (empty when unknown).
#ifndef VOREL_INSTALL_BINDIR
#define VOREL_INSTALL_BINDIR ""
#endif

namespace client {

namespace {

// The first folder of PATH that holds `fileName` as a file; empty when none does.
std::string FindOnPath(const std::string& fileName) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return {};
  const char listSeparator = platform::PathSeparator() == '/' ? ':' : ';';
  const std::string list = path;
  // Empty entries are skipped. With ':' as separator, "/a::/b" gives "/a" at 0, nothing at 3 and
  // "/b" at 4; start then becomes 7, past the size of 6, and the loop ends.
  for (size_t start = 0; start <= list.size();) {
    size_t end = list.find(listSeparator, start);
    if (end == std::string::npos) end = list.size();
    if (end > start) {
      const std::filesystem::path candidate = std::filesystem::path(list.substr(start, end - start)) / fileName;
      // With an error code, a folder that cannot be read counts as no match instead of throwing.
      std::error_code error;
      if (std::filesystem::is_regular_file(candidate, error)) return candidate.string();
    }
    start = end + 1;
  }
  return {};
}

}  // namespace

std::vector<std::string> ServiceCandidates() {
  namespace fs = std::filesystem;
  // Returned without a check, so a wrong path fails at the start rather than giving way to another
  // service. An empty value counts as unset.
  if (const char* named = std::getenv(kServiceVariable); named != nullptr && *named != '\0') return {named};
  const std::string fileName = std::string(kServiceFileName) + platform::ExecutableSuffix();
  std::vector<std::string> candidates;
  const auto add = [&](const fs::path& path) {
    // Normalizing lets one place reached by two spellings be listed once, at its earlier rank. It
    // works on the text alone, so symbolic links are not resolved.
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
  // A program linked with the static library is anywhere: the configured prefix, then PATH.
  if (const fs::path bindir = VOREL_INSTALL_BINDIR; !bindir.empty()) add(bindir / fileName);
  if (const std::string onPath = FindOnPath(fileName); !onPath.empty()) add(onPath);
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
