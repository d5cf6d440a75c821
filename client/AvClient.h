// AvClient: the host's side of the decoding service. It launches the service executable,
// connects to its pipe, sends one command per call and reads frames and audio from the shared
// memory the service names after itself. Installed with the client: everything it declares is in
// namespace vorelav, and it includes nothing but the standard library and the client's own public
// headers (ClientStatus.h, FrameView.h, ReceivedAudioBlock.h, protocol/AvPublic.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/ClientStatus.h"
#include "client/FrameView.h"
#include "client/ReceivedAudioBlock.h"
#include "protocol/AvPublic.h"
#include "protocol/AvStreamFacts.h"

namespace vorelav {

// The command's name as the tool prints it ("Fetch"); "command N" for an unknown code.
std::string CommandName(std::uint32_t code);

struct AvClientOptions {
  // The service executable; empty: the one $VORELAV_SERVICE names, else VorelAvSvc beside the
  // calling executable, in the bin folder of the installed tree that holds the shared client
  // library, in the bin folder of the prefix the library was configured with, or on PATH.
  std::string servicePath;
  // How long Start waits for the service's pipe.
  std::uint32_t connectTimeoutMs = 10000;
  // How long any command waits for its reply, except those below.
  std::uint32_t replyTimeoutMs = 10000;
  // Open (probing a file) and the first audio transfer (decoding the whole stream) may take long.
  std::uint32_t longReplyTimeoutMs = 120000;
  // How long the service may take to exit once the pipe is closed before it is terminated.
  std::uint32_t exitTimeoutMs = 3000;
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

  // Launches the service and connects to it. kFileNotFoundStatus (0x80070002) when the
  // executable does not exist, the launch's or connect's status otherwise (the service is then
  // terminated and reaped), kPipeTakenStatus when another client connected to its pipe first.
  // kFalse when already connected.
  [[nodiscard]] Status Start();
  // Closes the pipe and the mapping and waits for the service to exit, terminating it after the
  // grace period. kFalse when nothing was running; kOk once the service has been reaped.
  Status Shutdown();

  // Every command below returns the service's status; or kReplyTimeoutStatus when it did not
  // answer in time, kBrokenPipeStatus when it died, kInvalidDataStatus for a malformed reply (the
  // service is then terminated and reaped), kNotConnectedStatus without a connected service.

  // Chooses how the next Open numbers frames: FrameNumbering::ByTime (the service's default)
  // or ByPicture. The service's status: kOk, kInvalidArgument for a value outside the two.
  [[nodiscard]] Status SetFrameNumbering(FrameNumbering numbering);
  // The frames of the next Open: their layout (PixelFormat::Bgr, the default, or Rgb, Gray,
  // Bgr48, Rgb48), their size (0 x 0, the default: the picture's own; each side 1 to 65535),
  // the conversion (Conversion::Exact, the default, or Fast) and the orientation
  // (Orientation::Coded, the default, or Display: upright by the display matrix). The service's
  // status: kOk, kInvalidArgument for a value outside them (kInvalidArgument here for a side beyond 65535).
  [[nodiscard]] Status SetPixelFormat(PixelFormat layout);
  [[nodiscard]] Status SetOutputSize(std::int32_t width, std::int32_t height);
  [[nodiscard]] Status SetConversion(Conversion conversion);
  [[nodiscard]] Status SetOrientation(Orientation orientation);
  // Opens the file (closing one opened before) and maps the service's shared memory. S_OK with
  // video, kFalse with audio only, kNumberedByTime when numbering by picture was asked but
  // the file's timestamps do not tell its pictures apart (it is numbered by time); kInvalidArgument for a path
  // holding a NUL byte.
  [[nodiscard]] Status Open(const std::string& path);
  Status Close();
  [[nodiscard]] Status AllocateBuffers(std::int32_t count);
  [[nodiscard]] Status StartDecodeAhead();
  Status StopDecodeAhead();
  // On success `*frame` points into the mapping, valid until the next command.
  [[nodiscard]] Status Fetch(std::int32_t frameNumber, FrameView* frame);
  Status DestroyStopEvent();
  [[nodiscard]] Status Wait(std::uint32_t timeoutMs);
  [[nodiscard]] Status Seek(std::int32_t frameNumber);
  [[nodiscard]] Status GetWidth(std::int32_t* value);
  [[nodiscard]] Status GetHeight(std::int32_t* value);
  [[nodiscard]] Status GetBitsPerPixel(std::int32_t* value);
  [[nodiscard]] Status GetFrameCount(std::int32_t* value);
  [[nodiscard]] Status GetFrameRate(float* value);
  [[nodiscard]] Status GetCodecTag(std::int32_t* value);
  [[nodiscard]] Status GetChannels(std::int32_t* value);
  [[nodiscard]] Status GetSampleRate(std::int32_t* value);
  [[nodiscard]] Status GetAudioDuration(std::int32_t* value);
  // The presentation time of frame `frameNumber` in microseconds on the stream's clock (by time
  // the first picture's plus n frame durations, by picture the picture's own). kInvalidArgument for a
  // frame that does not exist. These three write into the mapping: a frame that Fetch left there
  // is overwritten.
  [[nodiscard]] Status GetFrameTime(std::int32_t frameNumber, std::int64_t* microseconds);
  // The times of `count` frames from `first`, asked in as many requests as the shared memory
  // needs (each holds its size / 8 times); *microseconds is set only on success.
  [[nodiscard]] Status GetFrameTimes(std::int32_t first, std::int32_t count, std::vector<std::int64_t>* microseconds);
  // What the open file's streams state (protocol/AvStreamFacts.h); kInvalidDataStatus for a
  // layout that makes no sense.
  [[nodiscard]] Status GetStreamFacts(AvStreamFacts* facts);

  // Receives the whole audio block chunk by chunk. `progress` (may be empty) is told the bytes
  // received and the block's size after every chunk. kInvalidDataStatus when the block's header
  // or a chunk size makes no sense; the service's status when it refuses a chunk.
  [[nodiscard]] Status ReadAudio(AudioBlock* block,
                                 const std::function<void(std::int64_t done, std::int64_t total)>& progress = {});

  // Audio by windows, without the whole block's 2 GiB limit. SeekAudio sets the sample frame the
  // next window starts at; ReadAudioWindow receives up to `frames` sample frames from there (no
  // more than the mapping holds; fewer at the end of the stream) into *window, header included,
  // and the position moves past them. kAudioEnd at or past the end, kNoStream without audio,
  // kInvalidArgument for frames below 1; kInvalidDataStatus for a window that makes no sense.
  [[nodiscard]] Status SeekAudio(std::uint32_t firstFrame);
  [[nodiscard]] Status ReadAudioWindow(std::int32_t frames, AudioBlock* window);

  // One raw request: the code, then `argument` bytes; expects the reply size that the command
  // table gives the code. *value (may be null) is the value of an 8-byte reply, 0
  // after a 4-byte one. For tools and tests that speak the protocol directly.
  [[nodiscard]] Status Request(std::uint32_t code, const void* argument, std::uint32_t argumentBytes,
                               std::uint32_t timeoutMs, std::uint32_t* value);

  // The service's own reply to the last Open: when it succeeded but Open failed, the file was
  // opened and its shared memory or geometry could not be had.
  Status LastOpenReply() const { return m_openReply; }
  // The geometry of the open file's frames, without pixels; all zero without video.
  FrameView FrameShape() const;

  ServiceState State() const { return m_state; }
  // The service's process id while a process is held or after it ended; 0 before Start.
  std::uint32_t ServiceProcessId() const { return m_processId; }
  // The exit code of an ended service (128 + signal when it was killed).
  std::uint32_t ExitCode() const { return m_exitCode; }
  // The executable Start launches.
  const std::string& ServicePath() const { return m_servicePath; }
  // What happened when the service was abandoned: "did not answer Fetch within 10000 ms", "died
  // during Fetch (exit code 137)"; empty while all is well.
  const std::string& FailureText() const { return m_failure; }
  const AvClientOptions& Options() const { return m_options; }

 private:
  // A command without an argument or with a 32-bit one; `value` as for Request. `Command` is the
  // protocol's command code (AvCommand), which the client's source alone knows.
  template <typename Command>
  Status Call(Command command, std::uint32_t timeoutMs, std::uint32_t* value = nullptr);
  template <typename Command>
  Status Call(Command command, std::int32_t argument, std::uint32_t timeoutMs, std::uint32_t* value = nullptr);
  template <typename Command>
  Status Call(Command command, std::int32_t first, std::int32_t second, std::uint32_t timeoutMs,
              std::uint32_t* value = nullptr);
  template <typename Command>
  Status GetInt(Command command, std::int32_t* value);
  // Maps the shared memory the service made for the open file.
  Status MapRegion();
  void UnmapRegion();
  // Ends the service after a failed exchange: kills it (unless it has ended), reaps it, records
  // the exit code and the reason, and returns `status`.
  Status Abandon(ServiceState state, Status status, const std::string& reason);
  // Abandon after the pipe broke: as PipeTaken (kPipeTakenStatus) when the service, before it
  // answered this client at all, serves another; as Died with `status` otherwise.
  Status AbandonBrokenPipe(Status status, const std::string& reason);
  // Reaps the ended service, killing it first when it has not ended within `graceMs`.
  void EndProcess(std::uint32_t graceMs);

  AvClientOptions m_options;
  std::string m_servicePath;
  // The service's process, its pipe and its shared memory live behind the client's own header,
  // so that a host needs none of the system layer's headers (nor sees their names).
  struct Channel;
  std::unique_ptr<Channel> m_channel;
  std::uint64_t m_regionSize = 0;  // bytes the mapped view covers; 0 when nothing is mapped
  bool m_fileOpen = false;    // an Open succeeded and no Close followed
  Status m_openReply = kFail;
  // Geometry of the open video, learned after Open; 0 without video.
  std::int32_t m_width = 0;
  std::int32_t m_height = 0;
  std::int32_t m_bitsPerPixel = 0;
  ServiceState m_state = ServiceState::NotStarted;
  std::uint32_t m_processId = 0;
  std::uint32_t m_exitCode = 0;
  std::string m_failure;
  bool m_answered = false;  // the service has answered a request since Start
};

}  // namespace vorelav
