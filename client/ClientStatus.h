// The client library's status type and the statuses it documents, in namespace vorelav.
// Installed with the client: the standard library alone, nothing in the global namespace, so that
// a host may include windows.h or any other definition of these conventions beside it.
#pragma once

#include <cstdint>

namespace vorelav {

// A 32-bit status in the convention of the service's replies: 0 or above succeeded (0 plain
// success, 1 and 2 a success with a note), negative failed; folded system errors are
// 0x8007xxxx with the error number in the low 16 bits. The service's statuses pass through
// unchanged; StatusText names them.
using Status = std::int32_t;

constexpr bool Succeeded(Status status) { return status >= 0; }
constexpr bool Failed(Status status) { return status < 0; }

constexpr Status kOk = 0;
// Open: the file has no video stream (opened as audio only); Start: already connected.
constexpr Status kFalse = 1;
// Open: numbering by picture was asked, but the file's timestamps do not tell its pictures
// apart, so its frames are numbered by time.
constexpr Status kNumberedByTime = 2;
constexpr Status kFail = static_cast<Status>(0x80004005u);
// The open file lacks the stream the command needs.
constexpr Status kNoStream = static_cast<Status>(0x80004003u);
constexpr Status kInvalidArgument = static_cast<Status>(0x80070057u);
constexpr Status kOutOfMemory = static_cast<Status>(0x8007000Eu);
// Wait: the decode-ahead buffers did not fill in time.
constexpr Status kWaitTimedOut = static_cast<Status>(0x80004004u);
// Start: the service executable does not exist.
constexpr Status kFileNotFoundStatus = static_cast<Status>(0x80070002u);
// The service died: its pipe broke.
constexpr Status kBrokenPipeStatus = static_cast<Status>(0x8007006Du);

// The client's statuses of its own: the service did not answer in time, a call without a
// connected service, another client connected to the service's pipe first (the service is then
// ended and reaped), and a reply or audio block that makes no sense.
constexpr Status kReplyTimeoutStatus = static_cast<Status>(0x80070102u);  // WAIT_TIMEOUT
constexpr Status kNotConnectedStatus = static_cast<Status>(0x800700E9u);  // ERROR_PIPE_NOT_CONNECTED
constexpr Status kPipeTakenStatus = static_cast<Status>(0x800700E7u);     // ERROR_PIPE_BUSY
constexpr Status kInvalidDataStatus = static_cast<Status>(0x8007000Du);   // ERROR_INVALID_DATA

}  // namespace vorelav
