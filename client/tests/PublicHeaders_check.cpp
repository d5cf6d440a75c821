// Compiled against the client's public headers alone, as installed (client/CMakeLists.txt): the
// build fails when they need a header that is not installed, use a name that windows.h makes a
// macro, or declare anything in the global namespace.

#include <type_traits>

// windows.h itself where there is one; elsewhere what it defines, as it defines it: types, and
// macros that any use of the name would meet.
#ifdef _WIN32
#include <windows.h>
#else
typedef long HRESULT;
typedef unsigned long DWORD;
#define S_OK ((HRESULT)0L)
#define S_FALSE ((HRESULT)1L)
#define E_FAIL ((HRESULT)0x80004005L)
#define E_POINTER ((HRESULT)0x80004003L)
#define E_ABORT ((HRESULT)0x80004004L)
#define E_NOTIMPL ((HRESULT)0x80004001L)
#define E_INVALIDARG ((HRESULT)0x80070057L)
#define E_OUTOFMEMORY ((HRESULT)0x8007000EL)
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)
#define HRESULT_FROM_WIN32(x) ((HRESULT)(x) <= 0 ? ((HRESULT)(x)) : ((HRESULT)(((x) & 0x0000FFFF) | 0x80070000)))
#define INFINITE 0xFFFFFFFF
#define WAIT_TIMEOUT 258L
#define ERROR_SUCCESS 0L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_INVALID_DATA 13L
#define ERROR_BROKEN_PIPE 109L
#define ERROR_PIPE_BUSY 231L
#define ERROR_PIPE_NOT_CONNECTED 233L
#define ERROR_ARITHMETIC_OVERFLOW 534L
#endif

// Global names of a host's own, each of another kind than the client's: a client header that
// declared one of them outside its namespace would clash with it.
int AvClient, AvClientOptions, ServiceState, FrameView, AudioBlock, AudioHeader, ParseAudioHeader;
int CommandName, StatusText, StatusName, StatusWords, StatusTextWithWords, Status, Succeeded, Failed;
int FrameNumbering, AvFrameNumbering, FrameStride, PaddedRowBytes, kAudioHeaderBytes, AvCommand, kServiceFileName;
int kReplyTimeoutStatus, kNotConnectedStatus, kPipeTakenStatus, kInvalidDataStatus, kOk, kFail, ILocalProcess,
    INamedPipeClient, ISharedMemory, client, platform, AvStreamFacts, AvFact, kFactVideoCodec, kStreamFactsBytes,
    ReadStreamFacts, WriteStreamFacts, ReadLe32, WriteLe32, ReadLe64, streamfacts;

#include <vorelav/client/AvClient.h>
#include <vorelav/client/ClientStatus.h>
#include <vorelav/client/FrameView.h>
#include <vorelav/client/ReceivedAudioBlock.h>
#include <vorelav/client/StatusText.h>
#include <vorelav/protocol/AvPublic.h>
#include <vorelav/protocol/AvStreamFacts.h>

// The API is there, in its namespace, with its own status type.
static_assert(vorelav::Failed(vorelav::kReplyTimeoutStatus) && vorelav::Succeeded(vorelav::kNumberedByTime));
static_assert(vorelav::FrameView::StrideFor(101, 24) == 304);
static_assert(static_cast<int>(vorelav::FrameNumbering::ByPicture) == 1);

static_assert(std::is_same_v<decltype(&vorelav::AvClient::Open), vorelav::Status (vorelav::AvClient::*)(const std::string&)>);
static_assert(std::is_same_v<decltype(&vorelav::ParseAudioHeader),
                             vorelav::Status (*)(const std::uint8_t*, std::size_t, vorelav::AudioHeader*)>);
