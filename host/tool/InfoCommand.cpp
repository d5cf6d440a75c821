// vorelav info FILE [--json]: every property the service reports for a file.
#include <cstdio>
#include <string>

#include "host/JsonObject.h"
#include "client/InTreeNames.h"
#include "host/tool/Commands.h"
#include "host/tool/ToolSession.h"

const char kInfoHelp[] =
    "usage: vorelav info FILE [--json] [--by-picture]\n"
    "\n"
    "Opens FILE in the decoding service and prints every property it reports: frame size, bits\n"
    "per pixel, frame count, frame rate, codec tag, audio channels, sample rate and audio\n"
    "duration (in the audio stream's time base). Properties the file lacks are shown as none\n"
    "(null in JSON).\n"
    "\n"
    "options:\n"
    "  --json           one JSON object on standard output\n"
    "  --by-picture     count and rate of the pictures (default: of the time slots at the\n"
    "                   stream's frame rate)\n"
    "  -h, --help       this help\n";

namespace {

// A property as the service reported it: the value, or why there is none.
struct Property {
  const char* key;    // JSON key
  const char* label;  // text label
  HRESULT (AvClient::*get)(int32_t*);
  HRESULT status = E_FAIL;
  int32_t value = 0;
};

// The codec tag's four characters, first in the low byte; unprintable bytes become '.'.
std::string FourCc(int32_t tag) {
  std::string text;
  for (int i = 0; i < 4; ++i) {
    const auto c = static_cast<char>(static_cast<uint32_t>(tag) >> (8 * i) & 0xFF);
    text += (c >= 0x20 && c < 0x7F) ? c : '.';
  }
  return text;
}

}  // namespace

int RunInfo(int argc, char** argv) {
  Arguments args;
  const int parsed = ParseSubcommand(argc, argv, "info", kInfoHelp,
                                     {{"--json", nullptr, false}, {"--by-picture", nullptr, false}}, &args);
  if (parsed != kParsed) return parsed;
  if (args.positional.size() != 1) {
    PrintError("info: expected one FILE (see vorelav info --help)");
    return kExitUsage;
  }
  ToolSession session(args);
  const AvFrameNumbering numbering = args.Has("--by-picture") ? AvFrameNumbering::ByPicture : AvFrameNumbering::ByTime;
  if (const int code = session.OpenMedia(args.positional[0], ToolSession::Needs::Anything, numbering);
      code != kExitOk) {
    return code;
  }
  AvClient& client = session.Client();

  Property props[] = {
      {"width", "width", &AvClient::GetWidth},
      {"height", "height", &AvClient::GetHeight},
      {"bits_per_pixel", "bits per pixel", &AvClient::GetBitsPerPixel},
      {"frame_count", "frames", &AvClient::GetFrameCount},
      {"codec_tag", "codec tag", &AvClient::GetCodecTag},
      {"channels", "channels", &AvClient::GetChannels},
      {"sample_rate", "sample rate", &AvClient::GetSampleRate},
      {"audio_duration", "audio duration", &AvClient::GetAudioDuration},
  };
  for (Property& p : props) p.status = (client.*p.get)(&p.value);
  float rate = 0;
  const HRESULT rateStatus = client.GetFrameRate(&rate);
  if (client.State() != ServiceState::Connected) return session.Fail("properties cannot be read", E_FAIL);
  const bool byPicture = numbering == AvFrameNumbering::ByPicture && session.OpenStatus() != kStatusNumberedByTime;
  const char* numberingText = byPicture ? "by picture" : "by time";

  if (args.Has("--json")) {
    JsonObject json;
    json.Add("file", session.File());
    json.Add("open_status", StatusText(session.OpenStatus()));
    json.Add("frame_numbering", numberingText);
    for (const Property& p : props) {
      if (SUCCEEDED(p.status)) {
        json.Add(p.key, static_cast<int64_t>(p.value));
      } else {
        json.AddNull(p.key);
      }
      if (std::string(p.key) == "codec_tag") {
        if (SUCCEEDED(p.status)) {
          json.Add("codec_fourcc", FourCc(p.value));
        } else {
          json.AddNull("codec_fourcc");
        }
      }
    }
    if (SUCCEEDED(rateStatus)) {
      json.Add("frame_rate", rate);
    } else {
      json.AddNull("frame_rate");
    }
    std::printf("%s\n", json.Text().c_str());
    return kExitOk;
  }

  std::printf("%-16s%s\n", "file", session.File().c_str());
  std::printf("%-16s%s\n", "opened", StatusText(session.OpenStatus()).c_str());
  for (const Property& p : props) {
    std::string text;
    if (FAILED(p.status)) {
      text = "none (" + StatusText(p.status) + ")";
    } else if (std::string(p.key) == "codec_tag") {
      char hex[16];
      std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(p.value));
      text = p.value == 0 ? "0 (none)" : FourCc(p.value) + " (" + hex + ")";
    } else {
      text = std::to_string(p.value);
    }
    std::printf("%-16s%s\n", p.label, text.c_str());
    if (std::string(p.key) == "frame_count") {
      char rateText[32];
      std::snprintf(rateText, sizeof rateText, "%.6g fps", static_cast<double>(rate));
      std::printf("%-16s%s\n", "frame rate",
                  SUCCEEDED(rateStatus) ? rateText : ("none (" + StatusText(rateStatus) + ")").c_str());
      std::printf("%-16s%s\n", "numbered", numberingText);
    }
  }
  return kExitOk;
}
