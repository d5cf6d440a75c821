/*
 * Finds a status's name and explanation by linear search through fixed tables and formats them for
 * messages. Names come from the protocol's table, then from the local one, then from a pattern for
 * GL errors; explanations come from the local table alone. StatusText builds on StatusName, and
 * StatusTextWithWords puts the result of StatusWords before it. An unknown status is not an error:
 * it gives an empty name and is shown as its number.
 */
#include "client/StatusText.h"

#include <cstdio>

#include "protocol/AvProtocol.h"

namespace vorelav {
namespace {

// Both pointers refer to string literals, so the table is a compile-time constant that owns
// nothing. An entry may leave out its words, which then stay null.
struct NamedStatus {
  HRESULT status;
  const char* name;
  const char* words = nullptr;  // what the error means, for the errors a user can mend
};

// The statuses the service and the client report beyond the protocol's own. Folded error numbers
// carry the name of the error; where a common status name and a folded error share a value the
// status name wins.
constexpr NamedStatus kNames[] = {
    {kStatusNumberedByTime, "S_NUMBERED_BY_TIME"},
    {E_HANDLE, "E_HANDLE"},
    {E_OUTOFMEMORY, "E_OUTOFMEMORY", "out of memory"},
    {HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), "ERROR_FILE_NOT_FOUND", "no such file"},
    {HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND), "ERROR_PATH_NOT_FOUND", "no such folder"},
    {HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), "ERROR_ACCESS_DENIED", "access denied"},
    {HRESULT_FROM_WIN32(ERROR_TOO_MANY_OPEN_FILES), "ERROR_TOO_MANY_OPEN_FILES", "too many open files"},
    {HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_MEMORY), "ERROR_NOT_ENOUGH_MEMORY", "out of memory"},
    {HRESULT_FROM_WIN32(ERROR_INVALID_DATA), "ERROR_INVALID_DATA"},
    {HRESULT_FROM_WIN32(ERROR_WRITE_PROTECT), "ERROR_WRITE_PROTECT", "read-only file system"},
    {HRESULT_FROM_WIN32(ERROR_GEN_FAILURE), "ERROR_GEN_FAILURE"},
    {HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED), "ERROR_NOT_SUPPORTED"},
    {HRESULT_BROKEN_PIPE, "ERROR_BROKEN_PIPE"},
    {kStatusDecodeAheadRunning, "ERROR_BUSY"},
    {HRESULT_FROM_WIN32(ERROR_BAD_EXE_FORMAT), "ERROR_BAD_EXE_FORMAT"},
    {HRESULT_FROM_WIN32(ERROR_DISK_FULL), "ERROR_DISK_FULL", "no space left on device"},
    {HRESULT_ALREADY_EXISTS, "ERROR_ALREADY_EXISTS", "already exists"},
    {HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE), "ERROR_FILENAME_EXCED_RANGE", "file name too long"},
    {HRESULT_FROM_WIN32(ERROR_BAD_FILE_TYPE), "ERROR_BAD_FILE_TYPE", "not a regular file"},
    {HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE), "ERROR_FILE_TOO_LARGE", "file too large"},
    {HRESULT_FROM_WIN32(ERROR_PIPE_BUSY), "ERROR_PIPE_BUSY"},
    {HRESULT_FROM_WIN32(ERROR_NO_DATA), "ERROR_NO_DATA"},
    {HRESULT_FROM_WIN32(ERROR_PIPE_NOT_CONNECTED), "ERROR_PIPE_NOT_CONNECTED"},
    {HRESULT_MORE_DATA, "ERROR_MORE_DATA"},
    {HRESULT_FROM_WIN32(WAIT_TIMEOUT), "WAIT_TIMEOUT"},
    {HRESULT_FROM_WIN32(ERROR_PIPE_CONNECTED), "ERROR_PIPE_CONNECTED"},
    {HRESULT_FROM_WIN32(ERROR_NOT_OWNER), "ERROR_NOT_OWNER"},
    {HRESULT_FROM_WIN32(ERROR_TOO_MANY_POSTS), "ERROR_TOO_MANY_POSTS"},
    {HRESULT_FROM_WIN32(ERROR_INVALID_ADDRESS), "ERROR_INVALID_ADDRESS"},
    // The protocol's name of ERROR_ARITHMETIC_OVERFLOW, the one status the service gives it as.
    {E_AUDIO_TOO_LARGE, "E_AUDIO_TOO_LARGE",
     "longer than one block of 16-bit samples holds (2 GB; read it by windows), or its header says so"},
    {kStatusAudioEnd, "ERROR_HANDLE_EOF", "past the end of the audio"},
    {DISP_E_BADVARTYPE, "DISP_E_BADVARTYPE"},
};

}  // namespace

// The first match wins, so a status listed in both tables takes the protocol's name, while its
// local entry still supplies the words. Within a table, the earlier of two entries with the same
// value hides the later one.
std::string StatusName(HRESULT status) {
  for (const AvStatusInfo& entry : kAvStatuses) {
    if (entry.status == status) return entry.name;
  }
  for (const NamedStatus& entry : kNames) {
    if (entry.status == status) return entry.name;
  }
  if (IsGlErrorStatus(status)) {
    // The prefix takes 11 characters and the code at most 8 hexadecimal digits, so 20 bytes with
    // the terminator would do.
    char text[32];
    std::snprintf(text, sizeof text, "GL_ERROR_0x%04X", static_cast<unsigned>(ErrorCodeOf(status)));
    return text;
  }
  return {};
}

std::string StatusWords(HRESULT status) {
  for (const NamedStatus& entry : kNames) {
    // Null words become an empty string here, because a std::string must not be built from a null
    // pointer.
    if (entry.status == status) return entry.words != nullptr ? entry.words : "";
  }
  return {};
}

std::string StatusTextWithWords(HRESULT status) {
  const std::string words = StatusWords(status);
  return words.empty() ? StatusText(status) : words + ": " + StatusText(status);
}

std::string StatusText(HRESULT status) {
  // "0x", 8 digits and the terminator take 11 bytes. The cast prints a negative status as its
  // 32-bit pattern: -1 gives 0xFFFFFFFF, and 1 gives 0x00000001.
  char value[16];
  std::snprintf(value, sizeof value, "0x%08X", static_cast<unsigned>(status));
  std::string name = StatusName(status);
  if (name.empty()) return value;
  return name + " (" + value + ")";
}

}  // namespace vorelav
