// Win32 only: the one way the Windows files include <windows.h>, after the portable headers whose
// names it shares (DWORD, HRESULT, the error constants, GetLastError, DeleteFile).
#pragma once

// The portable declarations come first and keep their meaning in the Windows files: DWORD is
// uint32_t and the status constants are the portable ones, which hold the same values as the SDK's.
#include "platform/Folders.h"
#include "platform/LastError.h"
#include "platform/Status.h"
#include "platform/Sync.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0601  // PIPE_REJECT_REMOTE_CLIENTS needs Windows Vista or later
#endif

// The SDK's own typedefs and last-error functions are renamed while it is read, so that they do
// not collide with the portable ones; the Windows files call the portable GetLastError and
// SetLastError, which are the system's (win32/LastError.cpp). Every SDK header that a Windows
// file uses is read here, inside the renaming.
#define DWORD WinDWORD
#define HRESULT WinHRESULT
#define GetLastError WinSdkGetLastError
#define SetLastError WinSdkSetLastError
#include <windows.h>
#include <timeapi.h>
#include <shlobj.h>
#include <tlhelp32.h>
#include <aclapi.h>
#undef DWORD
#undef HRESULT
#undef GetLastError
#undef SetLastError

// Function-like macros of the SDK that would shadow the portable functions of the same name.
#undef DeleteFile
#undef HRESULT_FROM_WIN32
#undef SUCCEEDED
#undef FAILED
