#include "host/tool/ToolSession.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "client/InTreeNames.h"
#include "platform/SeekableFile.h"

namespace {

AvClientOptions OptionsFrom(const Arguments& args) {
  AvClientOptions options;
  if (auto service = args.Value("--service")) options.servicePath = *service;
  return options;
}

// The check of the input file (platform::SeekableFile::Open), waited for at most `timeoutMs`: on a
// file system that stops answering (a hung network or FUSE mount) even stat blocks for ever. The
// check runs on a thread of its own that shares its result with this call; one that does not
// finish in time is left to end when the file system answers, or with the tool.
// kReplyTimeoutStatus when it did not finish in time.
HRESULT CheckInputWithin(const std::string& file, DWORD timeoutMs) {
  struct Check {
    std::mutex mutex;
    std::condition_variable finished;
    std::optional<HRESULT> status;  // guarded by mutex
  };
  const auto run = [file](Check& check) {
    platform::SeekableFile input;
    const HRESULT status = input.Open(file.c_str());
    std::lock_guard<std::mutex> lock(check.mutex);
    check.status = status;
    check.finished.notify_all();
  };
  auto check = std::make_shared<Check>();
  try {
    std::thread([check, run] { run(*check); }).detach();
  } catch (const std::system_error&) {
    run(*check);  // no thread to be had: the check waits as long as it takes
  }
  std::unique_lock<std::mutex> lock(check->mutex);
  const bool finished = check->finished.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                                 [&] { return check->status.has_value(); });
  return finished ? *check->status : kReplyTimeoutStatus;
}

bool ServiceFailed(const AvClient& client) {
  return client.State() == ServiceState::TimedOut || client.State() == ServiceState::Died;
}

}  // namespace

void PrintError(const std::string& message) { std::fprintf(stderr, "vorelav: %s\n", message.c_str()); }

ToolSession::ToolSession(const Arguments& args)
    : m_client(OptionsFrom(args)), m_checkTimeoutMs(OptionsFrom(args).replyTimeoutMs) {}

int ToolSession::Fail(const std::string& what, HRESULT status) {
  if (m_client.State() == ServiceState::PipeTaken) return PipeTaken(status);
  std::string message = m_file.empty() ? what : m_file + ": " + what;
  if (ServiceFailed(m_client)) message += ": the service " + m_client.FailureText();
  PrintError(message + ": " + StatusTextWithWords(status));
  return ServiceFailed(m_client) ? kExitServiceDied : kExitFailed;
}

// The service serves one client, the first of this user to connect: another program got there
// first. The service was ended, which is no failure of its own.
int ToolSession::PipeTaken(HRESULT status) {
  PrintError("the service's pipe was taken by another client, which connected to " + m_client.ServicePath() +
             " (process " + std::to_string(m_client.ServiceProcessId()) + ") before vorelav did: " +
             StatusText(status));
  return kExitNoService;
}

bool ToolSession::ServiceHoldsTheFile() {
  int32_t value = 0;
  return SUCCEEDED(m_client.GetWidth(&value)) || SUCCEEDED(m_client.GetChannels(&value));
}

HRESULT ToolSession::ChooseFrames(const FrameChoices& frames) {
  HRESULT status = S_OK;
  if (frames.layout != AvPixelFormat::Bgr) status = m_client.SetPixelFormat(frames.layout);
  if (SUCCEEDED(status) && frames.width > 0) status = m_client.SetOutputSize(frames.width, frames.height);
  if (SUCCEEDED(status) && frames.conversion != AvConversion::Exact) status = m_client.SetConversion(frames.conversion);
  if (SUCCEEDED(status) && frames.orientation != AvOrientation::Coded) status = m_client.SetOrientation(frames.orientation);
  return status;
}

int ToolSession::OpenMedia(const std::string& file, Needs needs, AvFrameNumbering numbering, const FrameChoices& frames) {
  m_file = file;
  std::error_code error;
  // The same check as the service's: a FIFO nobody writes or a device is refused without being
  // opened for reading, and a file system that does not answer within the reply time-out is
  // given up on, so the check itself never blocks.
  {
    const HRESULT checked = CheckInputWithin(file, m_checkTimeoutMs);
    if (checked == kReplyTimeoutStatus) {
      PrintError(file + ": its file system did not answer within " + std::to_string(m_checkTimeoutMs / 1000) +
                 " s: " + StatusText(checked));
      return kExitNoFile;
    }
    if (checked == platform::kNotSeekableFileStatus) {
      PrintError(file + ": not a regular file (a FIFO, device, socket, folder or kernel file cannot be decoded): " +
                 StatusText(checked));
      return kExitNoFile;
    }
    if (checked == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) || checked == HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)) {
      PrintError(file + ": no such file: " + StatusText(checked));
      return kExitNoFile;
    }
    if (FAILED(checked)) {
      PrintError(file + ": cannot be read as a file: " + StatusText(checked));
      return kExitNoFile;
    }
  }

  const HRESULT started = m_client.Start();
  if (m_client.State() == ServiceState::PipeTaken) return PipeTaken(started);
  if (FAILED(started)) {
    std::string message = started == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)
                              ? "service not found: " + m_client.ServicePath() + " (give its path with --service)"
                              : "cannot start the service " + m_client.ServicePath();
    if (ServiceFailed(m_client)) message += ": it " + m_client.FailureText();
    PrintError(message + ": " + StatusText(started));
    return kExitNoService;
  }

  if (numbering != AvFrameNumbering::ByTime) {
    if (const HRESULT chosen = m_client.SetFrameNumbering(numbering); FAILED(chosen)) {
      return Fail("the frame numbering cannot be chosen", chosen);
    }
  }
  if (const HRESULT chosen = ChooseFrames(frames); FAILED(chosen)) return Fail("the frames' layout cannot be chosen", chosen);
  m_openStatus = m_client.Open(std::filesystem::absolute(file, error).string());
  if (FAILED(m_openStatus)) {
    if (ServiceFailed(m_client) || m_client.State() == ServiceState::PipeTaken) {
      return Fail("cannot be opened", m_openStatus);
    }
    if (SUCCEEDED(m_client.LastOpenReply())) {
      return Fail("opened, but the service's shared memory cannot be used", m_openStatus);
    }
    if (m_openStatus == kStatusNotSeekableFile) {
      PrintError(file + ": not a regular file, the service refused it: " + StatusText(m_openStatus));
      return kExitNoFile;
    }
    // The service refused the file; whether its decoder did, or a step after it, shows in what it
    // still holds: the decoder keeps the file open when only the shared memory failed.
    const HRESULT refused = m_openStatus;
    if (refused == E_OUTOFMEMORY) {
      return Fail("cannot be opened: it needs more memory than the service may take (VORELAV_MEMORY_LIMIT_MB)",
                  refused);
    }
    if (ServiceHoldsTheFile()) {
      return Fail("opened, but the service cannot make its shared memory", refused);
    }
    if (ServiceFailed(m_client) || m_client.State() == ServiceState::PipeTaken) {
      return Fail("cannot be opened", refused);
    }
    if (refused != E_FAIL) return Fail("cannot be opened by the service", refused);
    PrintError(file + ": not a media file the service can open: " + StatusText(refused));
    return kExitNotMedia;
  }
  if (m_openStatus == kStatusNumberedByTime) {
    PrintError(file + ": its timestamps do not tell its pictures apart (some missing, or repeated): frames are numbered by time");
  }
  if (needs == Needs::Video && m_openStatus == S_FALSE) {
    PrintError(file + ": has no video stream (opened as audio only): " + StatusText(m_openStatus));
    return kExitNotMedia;
  }
  if (needs == Needs::Audio) {
    int32_t channels = 0;
    const HRESULT status = m_client.GetChannels(&channels);
    if (FAILED(status)) {
      if (ServiceFailed(m_client)) return Fail("cannot be read", status);
      PrintError(file + ": has no audio stream: " + StatusText(status));
      return kExitNotMedia;
    }
  }
  return kExitOk;
}
