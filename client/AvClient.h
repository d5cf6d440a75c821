// AvClient: the host's side of the decoding service. It launches the service executable,
// connects to its pipe, sends one command per call and reads frames and audio from the shared
// memory the service names after itself.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "client/FrameView.h"
#include "client/ReceivedAudioBlock.h"
#include "platform/Status.h"
#include "protocol/AvProtocol.h"

class ILocalProcess;
class INamedPipeClient;
class ISharedMemory;

// The command's name as the tool prints it ("Fetch"); "command N" for an unknown code.
std::string CommandName(uint32_t code);

// The client's statuses of its own (the service's statuses pass through unchanged):
// the service did not answer in time, and a call without a connected service.
constexpr HRESULT kReplyTimeoutStatus = HRESULT_FROM_WIN32(WAIT_TIMEOUT);              // 0x80070102
constexpr HRESULT kNotConnectedStatus = HRESULT_FROM_WIN32(ERROR_PIPE_NOT_CONNECTED);  // 0x800700E9
// Another client connected to the service's pipe first (the service is then ended and reaped).
constexpr HRESULT kPipeTakenStatus = HRESULT_FROM_WIN32(ERROR_PIPE_BUSY);  // 0x800700E7

struct AvClientOptions {
  // The service executable; empty: VorelAvSvc beside the calling executable, else in the bin
  // folder of the installed tree that holds the client library (client/ServiceLocation.h).
  std::string servicePath;
  // How long Start waits for the service's pipe.
  DWORD connectTimeoutMs = 10000;
  // How long any command waits for its reply, except those below.
  DWORD replyTimeoutMs = 10000;
  // Open (probing a file) and the first audio transfer (decoding the whole stream) may take long.
  DWORD longReplyTimeoutMs = 120000;
  // How long the service may take to exit once the pipe is closed before it is terminated.
  DWORD exitTimeoutMs = 3000;
};

// What became of the service process.
enum class ServiceState {
  NotStarted,  // before Start, or Start failed before a process ran
  Connected,   // running and answering
  Exited,      // ended after Shutdown
  TimedOut,    // did not answer in time: terminated and reaped
  Died,        // the pipe broke or the reply made no sense: terminated if need be, and reaped
  PipeTaken,   // another client connected to its pipe first: terminated and reaped
};

class AvClient {
 public:
  explicit AvClient(AvClientOptions options = {});
  // Shutdown: nothing is left running.
  ~AvClient();
  AvClient(const AvClient&) = delete;
  AvClient& operator=(const AvClient&) = delete;

  // Launches the service and connects to it. ERROR_FILE_NOT_FOUND (0x80070002) when the
  // executable does not exist, the launch's or connect's status otherwise (the service is then
  // terminated and reaped), kPipeTakenStatus when another client connected to its pipe first.
  // S_FALSE when already connected.
  [[nodiscard]] HRESULT Start();
  // Closes the pipe and the mapping and waits for the service to exit, terminating it after the
  // grace period. S_FALSE when nothing was running; S_OK once the service has been reaped.
  HRESULT Shutdown();

  // Every command below returns the service's status; or kReplyTimeoutStatus when it did not
  // answer in time, HRESULT_BROKEN_PIPE when it died, ERROR_INVALID_DATA for a malformed reply (the
  // service is then terminated and reaped), kNotConnectedStatus without a connected service.

  // Chooses how the next Open numbers frames: AvFrameNumbering::ByTime (the service's default)
  // or ByPicture. The service's status: S_OK, E_INVALIDARG for a value outside the two.
  [[nodiscard]] HRESULT SetFrameNumbering(AvFrameNumbering numbering);
  // The frames of the next Open: their layout (AvPixelFormat::Bgr, the default, or Rgb, Gray,
  // Bgr48, Rgb48), their size (0 x 0, the default: the picture's own; each side 1 to 65535),
  // the conversion (AvConversion::Exact, the default, or Fast) and the orientation
  // (AvOrientation::Coded, the default, or Display: upright by the display matrix). The service's
  // status: S_OK, E_INVALIDARG for a value outside them (E_INVALIDARG here for a side beyond 65535).
  [[nodiscard]] HRESULT SetPixelFormat(AvPixelFormat layout);
  [[nodiscard]] HRESULT SetOutputSize(int32_t width, int32_t height);
  [[nodiscard]] HRESULT SetConversion(AvConversion conversion);
  [[nodiscard]] HRESULT SetOrientation(AvOrientation orientation);
  // Opens the file (closing one opened before) and maps the service's shared memory. S_OK with
  // video, S_FALSE with audio only, kStatusNumberedByTime when numbering by picture was asked but
  // the file's timestamps do not tell its pictures apart (it is numbered by time); E_INVALIDARG for a path
  // holding a NUL byte.
  [[nodiscard]] HRESULT Open(const std::string& path);
  HRESULT Close();
  [[nodiscard]] HRESULT AllocateBuffers(int32_t count);
  [[nodiscard]] HRESULT StartDecodeAhead();
  HRESULT StopDecodeAhead();
  // On success `*frame` points into the mapping, valid until the next command.
  [[nodiscard]] HRESULT Fetch(int32_t frameNumber, FrameView* frame);
  HRESULT DestroyStopEvent();
  [[nodiscard]] HRESULT Wait(DWORD timeoutMs);
  [[nodiscard]] HRESULT Seek(int32_t frameNumber);
  [[nodiscard]] HRESULT GetWidth(int32_t* value);
  [[nodiscard]] HRESULT GetHeight(int32_t* value);
  [[nodiscard]] HRESULT GetBitsPerPixel(int32_t* value);
  [[nodiscard]] HRESULT GetFrameCount(int32_t* value);
  [[nodiscard]] HRESULT GetFrameRate(float* value);
  [[nodiscard]] HRESULT GetCodecTag(int32_t* value);
  [[nodiscard]] HRESULT GetChannels(int32_t* value);
  [[nodiscard]] HRESULT GetSampleRate(int32_t* value);
  [[nodiscard]] HRESULT GetAudioDuration(int32_t* value);

  // Receives the whole audio block chunk by chunk. `progress` (may be empty) is told the bytes
  // received and the block's size after every chunk. ERROR_INVALID_DATA when the block's header
  // or a chunk size makes no sense; the service's status when it refuses a chunk.
  [[nodiscard]] HRESULT ReadAudio(AudioBlock* block,
                                  const std::function<void(int64_t done, int64_t total)>& progress = {});

  // One raw request: the code, then `argument` bytes; expects the reply size that the command
  // table gives the code (AvReplyBytes). *value (may be null) is the value of an 8-byte reply, 0
  // after a 4-byte one. For tools and tests that speak the protocol directly.
  [[nodiscard]] HRESULT Request(uint32_t code, const void* argument, uint32_t argumentBytes, DWORD timeoutMs,
                                uint32_t* value);

  // The service's own reply to the last Open: when it succeeded but Open failed, the file was
  // opened and its shared memory or geometry could not be had.
  HRESULT LastOpenReply() const { return m_openReply; }
  // The geometry of the open file's frames, without pixels; all zero without video.
  FrameView FrameShape() const;

  ServiceState State() const { return m_state; }
  // The service's process id while a process is held or after it ended; 0 before Start.
  uint32_t ServiceProcessId() const { return m_processId; }
  // The exit code of an ended service (128 + signal when it was killed).
  uint32_t ExitCode() const { return m_exitCode; }
  // The executable Start launches.
  const std::string& ServicePath() const { return m_servicePath; }
  // What happened when the service was abandoned: "did not answer Fetch within 10000 ms", "died
  // during Fetch (exit code 137)"; empty while all is well.
  const std::string& FailureText() const { return m_failure; }
  const AvClientOptions& Options() const { return m_options; }

 private:
  // A command without an argument or with a 32-bit one; `value` as for Request.
  HRESULT Call(AvCommand command, DWORD timeoutMs, uint32_t* value = nullptr);
  HRESULT Call(AvCommand command, int32_t argument, DWORD timeoutMs, uint32_t* value = nullptr);
  HRESULT GetInt(AvCommand command, int32_t* value);
  // Maps the shared memory the service made for the open file.
  HRESULT MapRegion();
  void UnmapRegion();
  // Ends the service after a failed exchange: kills it (unless it has ended), reaps it, records
  // the exit code and the reason, and returns `status`.
  HRESULT Abandon(ServiceState state, HRESULT status, const std::string& reason);
  // Abandon after the pipe broke: as PipeTaken (kPipeTakenStatus) when the service, before it
  // answered this client at all, serves another; as Died with `status` otherwise.
  HRESULT AbandonBrokenPipe(HRESULT status, const std::string& reason);
  // Reaps the ended service, killing it first when it has not ended within `graceMs`.
  void EndProcess(DWORD graceMs);

  AvClientOptions m_options;
  std::string m_servicePath;
  // The service's process, its pipe and its shared memory live behind the client's own header,
  // so that a host needs none of the system layer's headers; the references name them for short.
  struct Channel;
  std::unique_ptr<Channel> m_channel;
  ILocalProcess& m_process;
  INamedPipeClient& m_pipe;
  ISharedMemory& m_region;
  uint64_t m_regionSize = 0;  // bytes the mapped view covers; 0 when nothing is mapped
  bool m_fileOpen = false;    // an Open succeeded and no Close followed
  HRESULT m_openReply = E_FAIL;
  // Geometry of the open video, learned after Open; 0 without video.
  int32_t m_width = 0;
  int32_t m_height = 0;
  int32_t m_bitsPerPixel = 0;
  ServiceState m_state = ServiceState::NotStarted;
  uint32_t m_processId = 0;
  uint32_t m_exitCode = 0;
  std::string m_failure;
  bool m_answered = false;  // the service has answered a request since Start
};
