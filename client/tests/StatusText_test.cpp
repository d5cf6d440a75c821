// The status names against the named statuses of the system and the protocol: every status the
// service or the client can give has its name in the text table, and every name its fixed value.
#include "client/StatusText.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "client/ReceivedAudioBlock.h"
#include "client/AvClient.h"
#include "platform/Status.h"
#include "protocol/AvProtocol.h"

namespace {

struct NamedCase {
  HRESULT status;    // the named constant
  uint32_t value;    // the number that hosts and the system know it by
  const char* name;  // what StatusName gives for it
};

// The protocol's statuses and its aliases, the client's own, and the fold of every Win32 error
// the platform layer reports (its translation of native errors, the pipe, the shared memory, the
// synchronisation objects). Where a common status and a folded error share a value, the common
// name is the one given.
constexpr NamedCase kCases[] = {
    {S_OK, 0x00000000u, "S_OK"},
    {HRESULT_FROM_WIN32(ERROR_SUCCESS), 0x00000000u, "S_OK"},
    {S_FALSE, 0x00000001u, "S_FALSE"},
    {kStatusNumberedByTime, 0x00000002u, "S_NUMBERED_BY_TIME"},
    {E_NOTIMPL, 0x80004001u, "E_NOTIMPL"},
    {kStatusUnknownCommand, 0x80004001u, "E_NOTIMPL"},
    {E_POINTER, 0x80004003u, "E_POINTER"},
    {kStatusNoStream, 0x80004003u, "E_POINTER"},
    {E_ABORT, 0x80004004u, "E_ABORT"},
    {kStatusWaitTimedOut, 0x80004004u, "E_ABORT"},
    {E_FAIL, 0x80004005u, "E_FAIL"},
    {DISP_E_BADVARTYPE, 0x80020008u, "DISP_E_BADVARTYPE"},
    {E_HANDLE, 0x80070006u, "E_HANDLE"},
    {E_OUTOFMEMORY, 0x8007000Eu, "E_OUTOFMEMORY"},
    {E_INVALIDARG, 0x80070057u, "E_INVALIDARG"},
    {kStatusNotSeekableFile, 0x800700DEu, "ERROR_BAD_FILE_TYPE"},
    {kStatusDecodeAheadRunning, 0x800700AAu, "ERROR_BUSY"},
    {E_AUDIO_TOO_LARGE, 0x80070216u, "ERROR_ARITHMETIC_OVERFLOW"},
    {kReplyTimeoutStatus, 0x80070102u, "WAIT_TIMEOUT"},
    {kNotConnectedStatus, 0x800700E9u, "ERROR_PIPE_NOT_CONNECTED"},
    {kPipeTakenStatus, 0x800700E7u, "ERROR_PIPE_BUSY"},
    {kInvalidDataStatus, 0x8007000Du, "ERROR_INVALID_DATA"},
    {HRESULT_BROKEN_PIPE, 0x8007006Du, "ERROR_BROKEN_PIPE"},
    {HRESULT_MORE_DATA, 0x800700EAu, "ERROR_MORE_DATA"},
    {HRESULT_ALREADY_EXISTS, 0x800700B7u, "ERROR_ALREADY_EXISTS"},
    {HRESULT_BAD_FILE_TYPE, 0x800700DEu, "ERROR_BAD_FILE_TYPE"},
    {HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), 0x80070002u, "ERROR_FILE_NOT_FOUND"},
    {HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND), 0x80070003u, "ERROR_PATH_NOT_FOUND"},
    {HRESULT_FROM_WIN32(ERROR_TOO_MANY_OPEN_FILES), 0x80070004u, "ERROR_TOO_MANY_OPEN_FILES"},
    {HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), 0x80070005u, "ERROR_ACCESS_DENIED"},
    {HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE), 0x80070006u, "E_HANDLE"},
    {HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_MEMORY), 0x80070008u, "ERROR_NOT_ENOUGH_MEMORY"},
    {HRESULT_FROM_WIN32(ERROR_INVALID_DATA), 0x8007000Du, "ERROR_INVALID_DATA"},
    {HRESULT_FROM_WIN32(ERROR_GEN_FAILURE), 0x8007001Fu, "ERROR_GEN_FAILURE"},
    {HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED), 0x80070032u, "ERROR_NOT_SUPPORTED"},
    {HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER), 0x80070057u, "E_INVALIDARG"},
    {HRESULT_FROM_WIN32(ERROR_BROKEN_PIPE), 0x8007006Du, "ERROR_BROKEN_PIPE"},
    {HRESULT_FROM_WIN32(ERROR_DISK_FULL), 0x80070070u, "ERROR_DISK_FULL"},
    {HRESULT_FROM_WIN32(ERROR_BUSY), 0x800700AAu, "ERROR_BUSY"},
    {HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS), 0x800700B7u, "ERROR_ALREADY_EXISTS"},
    {HRESULT_FROM_WIN32(ERROR_BAD_EXE_FORMAT), 0x800700C1u, "ERROR_BAD_EXE_FORMAT"},
    {HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE), 0x800700CEu, "ERROR_FILENAME_EXCED_RANGE"},
    {HRESULT_FROM_WIN32(ERROR_BAD_FILE_TYPE), 0x800700DEu, "ERROR_BAD_FILE_TYPE"},
    {HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE), 0x800700DFu, "ERROR_FILE_TOO_LARGE"},
    {HRESULT_FROM_WIN32(ERROR_PIPE_BUSY), 0x800700E7u, "ERROR_PIPE_BUSY"},
    {HRESULT_FROM_WIN32(ERROR_NO_DATA), 0x800700E8u, "ERROR_NO_DATA"},
    {HRESULT_FROM_WIN32(ERROR_PIPE_NOT_CONNECTED), 0x800700E9u, "ERROR_PIPE_NOT_CONNECTED"},
    {HRESULT_FROM_WIN32(ERROR_MORE_DATA), 0x800700EAu, "ERROR_MORE_DATA"},
    {HRESULT_FROM_WIN32(WAIT_TIMEOUT), 0x80070102u, "WAIT_TIMEOUT"},
    {HRESULT_FROM_WIN32(ERROR_NOT_OWNER), 0x80070120u, "ERROR_NOT_OWNER"},
    {HRESULT_FROM_WIN32(ERROR_TOO_MANY_POSTS), 0x8007012Au, "ERROR_TOO_MANY_POSTS"},
    {HRESULT_FROM_WIN32(ERROR_INVALID_ADDRESS), 0x800701E7u, "ERROR_INVALID_ADDRESS"},
    {HRESULT_FROM_WIN32(ERROR_ARITHMETIC_OVERFLOW), 0x80070216u, "ERROR_ARITHMETIC_OVERFLOW"},
    {HRESULT_FROM_WIN32(ERROR_PIPE_CONNECTED), 0x80070217u, "ERROR_PIPE_CONNECTED"},
    {HRESULT_FROM_GL(0x0505), 0x80910505u, "GL_ERROR_0x0505"},
};

TEST(StatusText, EveryNamedStatusHasItsValueAndItsName) {
  for (const NamedCase& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(static_cast<uint32_t>(c.status), c.value);
    EXPECT_EQ(StatusName(c.status), c.name);
  }
}

}  // namespace
