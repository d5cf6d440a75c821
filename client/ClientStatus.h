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

// The statuses the client documents, by name (each one a Status).
enum : Status {
  kOk = 0,
  // Open: the file has no video stream (opened as audio only); Start: already connected.
  kFalse = 1,
  // Open: numbering by picture was asked, but the file's timestamps do not tell its pictures
  // apart, so its frames are numbered by time.
  kNumberedByTime = 2,
  kFail = Status(0x80004005u),
  kNoStream = Status(0x80004003u),         // the open file lacks the stream the command needs
  kInvalidArgument = Status(0x80070057u),
  kOutOfMemory = Status(0x8007000Eu),
  kWaitTimedOut = Status(0x80004004u),     // Wait: the decode-ahead buffers did not fill in time
  kAudioEnd = Status(0x80070026u),         // ReadAudioWindow: at or past the end of the audio
  kAudioTooLarge = Status(0x80070216u),    // ReadAudio: the whole block passes 2 GiB (read windows)
  kFileNotFoundStatus = Status(0x80070002u),  // Start: the service executable does not exist
  kBrokenPipeStatus = Status(0x8007006Du),    // the service died: its pipe broke
  // The client's statuses of its own: the service did not answer in time (WAIT_TIMEOUT), a call
  // without a connected service (ERROR_PIPE_NOT_CONNECTED), another client connected to the
  // service's pipe first, which ends and reaps the service (ERROR_PIPE_BUSY), and a reply or
  // audio block that makes no sense (ERROR_INVALID_DATA).
  kReplyTimeoutStatus = Status(0x80070102u),
  kNotConnectedStatus = Status(0x800700E9u),
  kPipeTakenStatus = Status(0x800700E7u),
  kInvalidDataStatus = Status(0x8007000Du),
};

}  // namespace vorelav
