// Status codes in the HRESULT convention and the Win32 error numbers the system uses.
// Portable: no operating-system header may be included here.
#pragma once

#include <cstdint>

using HRESULT = int32_t;
using DWORD = uint32_t;

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_HANDLE = static_cast<HRESULT>(0x80070006u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT DISP_E_BADVARTYPE = static_cast<HRESULT>(0x80020008u);  // VariantClear: a type it cannot clear

// Win32 error numbers, as kept in the thread's last error.
constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr DWORD ERROR_TOO_MANY_OPEN_FILES = 4;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_INVALID_DATA = 13;
constexpr DWORD ERROR_WRITE_PROTECT = 19;  // a write to a read-only file system
constexpr DWORD ERROR_HANDLE_EOF = 38;     // reading at or past the end
constexpr DWORD ERROR_GEN_FAILURE = 31;
constexpr DWORD ERROR_NOT_SUPPORTED = 50;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_BROKEN_PIPE = 109;
constexpr DWORD ERROR_DISK_FULL = 112;
constexpr DWORD ERROR_SEM_TIMEOUT = 121;
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_BUSY = 170;
constexpr DWORD ERROR_ALREADY_EXISTS = 183;
constexpr DWORD ERROR_BAD_EXE_FORMAT = 193;
constexpr DWORD ERROR_FILENAME_EXCED_RANGE = 206;
constexpr DWORD ERROR_BAD_FILE_TYPE = 222;
constexpr DWORD ERROR_FILE_TOO_LARGE = 223;
constexpr DWORD ERROR_PIPE_BUSY = 231;
constexpr DWORD ERROR_NO_DATA = 232;
constexpr DWORD ERROR_PIPE_NOT_CONNECTED = 233;
constexpr DWORD ERROR_MORE_DATA = 234;
constexpr DWORD WAIT_TIMEOUT = 258;
constexpr DWORD STILL_ACTIVE = 259;  // the exit code of a process that has not ended, not an error
constexpr DWORD ERROR_NOT_OWNER = 288;
constexpr DWORD ERROR_TOO_MANY_POSTS = 298;
constexpr DWORD ERROR_INVALID_ADDRESS = 487;
constexpr DWORD ERROR_ARITHMETIC_OVERFLOW = 534;
constexpr DWORD ERROR_PIPE_CONNECTED = 535;

constexpr DWORD INFINITE = 0xFFFFFFFFu;

constexpr HRESULT HRESULT_BROKEN_PIPE = static_cast<HRESULT>(0x8007006Du);
constexpr HRESULT HRESULT_MORE_DATA = static_cast<HRESULT>(0x800700EAu);
constexpr HRESULT HRESULT_ALREADY_EXISTS = static_cast<HRESULT>(0x800700B7u);
constexpr HRESULT HRESULT_BAD_FILE_TYPE = static_cast<HRESULT>(0x800700DEu);

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

// Folds an error number into a status: 0x80070000 | (e & 0xFFFF) when e is positive
// (as a signed value), e unchanged otherwise, so 0 stays 0.
constexpr HRESULT HRESULT_FROM_WIN32(DWORD e) {
  return static_cast<int32_t>(e) > 0 ? static_cast<HRESULT>(0x80070000u | (e & 0xFFFFu))
                                     : static_cast<HRESULT>(e);
}

// The statuses above that are folded errors hold the fold of their error.
static_assert(HRESULT_BROKEN_PIPE == HRESULT_FROM_WIN32(ERROR_BROKEN_PIPE));
static_assert(HRESULT_MORE_DATA == HRESULT_FROM_WIN32(ERROR_MORE_DATA));
static_assert(HRESULT_ALREADY_EXISTS == HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS));
static_assert(HRESULT_BAD_FILE_TYPE == HRESULT_FROM_WIN32(ERROR_BAD_FILE_TYPE));
static_assert(E_HANDLE == HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE));
static_assert(E_INVALIDARG == HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER));

// OpenGL errors fold into 0x8091xxxx with the GL error code in the low 16 bits.
constexpr uint32_t kGlErrorStatusBase = 0x80910000u;
constexpr HRESULT HRESULT_FROM_GL(uint32_t glError) {
  return static_cast<HRESULT>(kGlErrorStatusBase | (glError & 0xFFFFu));
}
constexpr bool IsGlErrorStatus(HRESULT hr) { return (static_cast<uint32_t>(hr) & 0xFFFF0000u) == kGlErrorStatusBase; }

// The low 16 bits of a status: the error number of a folded Win32 error, the GL error of a GL one.
constexpr DWORD ErrorCodeOf(HRESULT hr) { return static_cast<uint32_t>(hr) & 0xFFFFu; }

// True when the low 16 bits of a status name ERROR_BROKEN_PIPE.
constexpr bool IsBrokenPipe(HRESULT hr) { return ErrorCodeOf(hr) == ERROR_BROKEN_PIPE; }
