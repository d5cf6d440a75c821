// What every subcommand of the tool does with the service: start it, open the file, and turn
// failures into one clear message and an exit code.
#pragma once

#include <string>

#include "client/InTreeNames.h"
#include "host/tool/Arguments.h"

// Exit codes of the tool.
enum ExitCode : int {
  kExitOk = 0,
  kExitFailed = 1,        // the work failed (a frame not decoded, an output not written)
  kExitUsage = 2,         // bad command line
  kExitNoFile = 3,        // the input file is missing or unreadable
  kExitNotMedia = 4,      // not a media file the service opens, or without the stream needed
  kExitNoService = 5,     // the service executable was not found or did not start
  kExitServiceDied = 6,   // the service died or stopped answering
};

// The options every subcommand that runs the service takes.
constexpr const char* kServiceOptionHelp =
    "  --service PATH   the service executable (default: VorelAvSvc beside vorelav)\n";


// The frames' layout, size, conversion and orientation for the next Open; the defaults are the
// service's own.
struct FrameChoices {
  AvPixelFormat layout = AvPixelFormat::Bgr;
  int32_t width = 0;  // 0 x 0: the picture's own size
  int32_t height = 0;
  AvConversion conversion = AvConversion::Exact;
  AvOrientation orientation = AvOrientation::Coded;
};

class ToolSession {
 public:
  // `args` may name the service executable with --service.
  explicit ToolSession(const Arguments& args);

  enum class Needs { Anything, Video, Audio };
  // Checks that the file exists (giving up on a file system that does not answer within the reply
  // time-out: kExitNoFile), starts the service and opens the file with its frames numbered
  // as asked and laid out as `frames` chose. kExitOk, or the exit code after a message on standard
  // error. A file that cannot be numbered by picture is numbered by time, with a note on standard
  // error.
  int OpenMedia(const std::string& file, Needs needs, AvFrameNumbering numbering = AvFrameNumbering::ByTime,
                const FrameChoices& frames = {});

  // Prints "vorelav: FILE: WHAT: STATUS" (with what became of the service when it failed) and
  // returns the exit code for it.
  int Fail(const std::string& what, HRESULT status);

  AvClient& Client() { return m_client; }
  HRESULT OpenStatus() const { return m_openStatus; }
  const std::string& File() const { return m_file; }

 private:
  // Prints that another client took the service's pipe; kExitNoService.
  int PipeTaken(HRESULT status);
  // Sends the choices that differ from the service's defaults; the first failure.
  HRESULT ChooseFrames(const FrameChoices& frames);
  // True when the service still has a file open after its Open failed.
  bool ServiceHoldsTheFile();

  AvClient m_client;
  DWORD m_checkTimeoutMs;  // how long the check of the input file may take
  std::string m_file;
  HRESULT m_openStatus = E_FAIL;
};

// Prints "vorelav: MESSAGE" on standard error.
void PrintError(const std::string& message);
