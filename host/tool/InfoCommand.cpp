// vorelav info FILE [--json]: every property the service reports for a file.
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "host/JsonObject.h"
#include "host/TextTable.h"
#include "client/InTreeNames.h"
#include "host/tool/Commands.h"
#include "host/tool/ToolSession.h"

// Collects what the service reports about one file and prints it as a JSON object or as aligned
// text. RunInfo asks for the integer properties through a table of getters, then for the frame
// rate and the stream facts, and keeps a status with each answer, so that one missing value does
// not hide the others. FactsOf turns the stream facts into a list that carries both output forms.
// All queries come before the first output, so a connection lost on the way gives an error instead
// of a partial report.
const char kInfoHelp[] =
    "usage: vorelav info FILE [--json] [--by-picture]\n"
    "\n"
    "Opens FILE in the decoding service and prints every property it reports: frame size, bits\n"
    "per pixel, frame count, frame rate, codec tag, audio channels, sample rate and audio\n"
    "duration (in the audio stream's time base); then what the streams state: the codecs, the\n"
    "frame rate as a fraction, the video and audio durations in seconds, the audio time base,\n"
    "the first frame's time, the display rotation, the colour description and the key frames.\n"
    "Properties the file lacks are shown as none (null in JSON).\n"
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
  // The integer getters share this signature, which lets one loop call them all through the table
  // in RunInfo.
  HRESULT (AvClient::*get)(int32_t*);
  HRESULT status = E_FAIL;
  int32_t value = 0;
  bool unstated = false;  // answered, but the file states no such value: null
};

// The codec tag's four characters, first in the low byte; unprintable bytes become '.'.
std::string FourCc(int32_t tag) {
  std::string text;
  for (int i = 0; i < 4; ++i) {
    // The cast to unsigned makes the shift bring in zeros for a negative tag. For 0x31637661 the
    // passes give 0x61, 0x76, 0x63 and 0x31, which is "avc1".
    const auto c = static_cast<char>(static_cast<uint32_t>(tag) >> (8 * i) & 0xFF);
    // Bytes from 0x80 up fail this test whether char is signed or not: they are either negative or
    // not below 0x7F.
    text += (c >= 0x20 && c < 0x7F) ? c : '.';
  }
  return text;
}

// Nothing is divided, so a rate such as 30000/1001 stays exact and a zero denominator does no
// harm.
std::string Fraction(AvRational32 value) { return std::to_string(value.num) + "/" + std::to_string(value.den); }

std::string Seconds(double seconds) { return TextTable::Number(seconds, 6) + " s"; }

// One stream fact: its JSON key, its label, its bit, and its value as JSON and as text.
struct Fact {
  const char* key;
  const char* label;
  // The flag in AvStreamFacts that says whether the file states this fact; json and text mean
  // something only when it is set.
  uint32_t bit;
  // Adds the value to the object under the key passed in; the value itself is held inside the
  // function.
  std::function<void(JsonObject&, const char*)> json;
  std::string text;
};

// Builds an entry for every fact, stated or not, from whatever f holds. Callers must check the bit
// first, as RunInfo does through has.
std::vector<Fact> FactsOf(const AvStreamFacts& f) {
  // The inner lambdas capture by value because they are called after FactsOf has returned; a
  // reference to a temporary such as Fraction's result would dangle.
  const auto text = [](const std::string& value) { return [value](JsonObject& j, const char* k) { j.Add(k, value); }; };
  const auto number = [](int64_t value) { return [value](JsonObject& j, const char* k) { j.Add(k, value); }; };
  const auto seconds = [](double value) { return [value](JsonObject& j, const char* k) { j.AddDouble(k, value); }; };
  // Text output shows name and code, as in "bt709 (1)"; JSON gets the name alone.
  const auto colour = [](const std::string& name, int32_t code) { return name + " (" + std::to_string(code) + ")"; };
  // The order here is the order of output in both forms. The start time is divided by 1e6 to get
  // seconds, so 1500000 becomes 1.5. Mirroring is part of the rotation text, while JSON has a key
  // of its own for it, added in RunInfo.
  return {
      {"codec", "codec", kFactVideoCodec, text(f.videoCodec), f.videoCodec},
      {"frame_rate_fraction", "rate", kFactFrameRate, text(Fraction(f.frameRate)), Fraction(f.frameRate)},
      {"duration", "duration", kFactVideoDuration, seconds(f.videoDuration), Seconds(f.videoDuration)},
      {"start_time", "first frame at", kFactStartTime, seconds(static_cast<double>(f.startTime) / 1e6),
       Seconds(static_cast<double>(f.startTime) / 1e6)},
      {"rotation", "rotation", kFactRotation, number(f.rotation),
       std::to_string(f.rotation) + " degrees counterclockwise" + (f.Has(kFactMirrored) ? ", mirrored" : "")},
      {"colour_matrix", "colour matrix", kFactColourMatrix, text(f.colourMatrixName),
       colour(f.colourMatrixName, f.colourMatrix)},
      {"colour_range", "colour range", kFactColourRange, text(f.colourRangeName), colour(f.colourRangeName, f.colourRange)},
      {"colour_primaries", "primaries", kFactColourPrimaries, text(f.colourPrimariesName),
       colour(f.colourPrimariesName, f.colourPrimaries)},
      {"colour_transfer", "transfer", kFactColourTransfer, text(f.colourTransferName),
       colour(f.colourTransferName, f.colourTransfer)},
      {"key_frames", "key frames", kFactKeyFrames, number(f.keyFrames), std::to_string(f.keyFrames)},
      {"audio_codec", "audio codec", kFactAudioCodec, text(f.audioCodec), f.audioCodec},
      {"audio_seconds", "audio seconds", kFactAudioDuration, seconds(f.audioDuration), Seconds(f.audioDuration)},
      {"audio_time_base", "audio time base", kFactAudioTimeBase, text(Fraction(f.audioTimeBase)),
       Fraction(f.audioTimeBase)},
  };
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
  // Needs::Anything also lets through a file opened as audio only; its video properties then show
  // as none.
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
  // A failed getter is recorded, not returned: it normally means that the file lacks the property.
  for (Property& p : props) p.status = (client.*p.get)(&p.value);
  float rate = 0;
  const HRESULT rateStatus = client.GetFrameRate(&rate);
  AvStreamFacts facts;
  const HRESULT factsStatus = client.GetStreamFacts(&facts);
  // This has to stay after the last query and before any output. Once the connection is lost, a
  // failed status no longer says that the file lacks something.
  if (client.State() != ServiceState::Connected) return session.Fail("properties cannot be read", E_FAIL);
  // The audio duration is null where the container states none (GetAudioDuration answers 0 then).
  for (Property& p : props) {
    // key is a char pointer, so it is made a string to compare text and not addresses. Without the
    // stream facts nobody can tell a stated 0 from a missing duration, so the value is then left
    // as it is.
    if (std::string(p.key) == "audio_duration" && SUCCEEDED(p.status) && SUCCEEDED(factsStatus) &&
        !facts.Has(kFactAudioDuration)) {
      p.unstated = true;
    }
  }
  const std::vector<Fact> factList = FactsOf(facts);
  const auto has = [&](const Fact& fact) { return SUCCEEDED(factsStatus) && facts.Has(fact.bit); };
  // Asking for picture numbers is not enough: the service may open the file and answer
  // kStatusNumberedByTime, and the output must name the numbering in use.
  const bool byPicture = numbering == AvFrameNumbering::ByPicture && session.OpenStatus() != kStatusNumberedByTime;
  const char* numberingText = byPicture ? "by picture" : "by time";

  if (args.Has("--json")) {
    JsonObject json;
    json.Add("file", session.File());
    json.Add("open_status", StatusText(session.OpenStatus()));
    json.Add("frame_numbering", numberingText);
    for (const Property& p : props) {
      if (SUCCEEDED(p.status) && !p.unstated) {
        json.Add(p.key, static_cast<int64_t>(p.value));
      } else {
        // Every key is written for every file, with null for a missing value, so readers of the
        // JSON can rely on a fixed set of keys.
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
    for (const Fact& fact : factList) {
      if (has(fact)) {
        fact.json(json, fact.key);
      } else {
        json.AddNull(fact.key);
      }
    }
    // false is given only when the rotation is stated; otherwise nothing is known about mirroring
    // and the value is null.
    if (SUCCEEDED(factsStatus) && facts.Has(kFactRotation)) {
      json.AddBool("mirrored", facts.Has(kFactMirrored));
    } else {
      json.AddNull("mirrored");
    }
    std::printf("%s\n", json.Text().c_str());
    return kExitOk;
  }

  // Labels are padded to 16 columns. The longest has 15 characters, and one of 16 or more would
  // run into its value.
  std::printf("%-16s%s\n", "file", session.File().c_str());
  std::printf("%-16s%s\n", "opened", StatusText(session.OpenStatus()).c_str());
  for (const Property& p : props) {
    std::string text;
    if (FAILED(p.status)) {
      text = "none (" + StatusText(p.status) + ")";
    } else if (p.unstated) {
      text = "none (not stated by the file)";
    } else if (std::string(p.key) == "codec_tag") {
      char hex[16];
      std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(p.value));
      // A tag of 0 is handled apart because FourCc would turn it into four dots.
      text = p.value == 0 ? "0 (none)" : FourCc(p.value) + " (" + hex + ")";
    } else {
      text = std::to_string(p.value);
    }
    std::printf("%-16s%s\n", p.label, text.c_str());
    // The rate and the numbering are printed right after the frame count, since they say how that
    // count is to be read.
    if (std::string(p.key) == "frame_count") {
      char rateText[32];
      // Six significant digits: 23.976024 is shown as 23.976.
      std::snprintf(rateText, sizeof rateText, "%.6g fps", static_cast<double>(rate));
      // The temporary string behind c_str() lives until the printf call is over, so its pointer is
      // valid for the call.
      std::printf("%-16s%s\n", "frame rate",
                  SUCCEEDED(rateStatus) ? rateText : ("none (" + StatusText(rateStatus) + ")").c_str());
      std::printf("%-16s%s\n", "numbered", numberingText);
    }
  }
  for (const Fact& fact : factList) {
    // Three outcomes: the fact's text, the reason when the whole facts query failed, or a plain
    // "none" when the query worked but the file does not state this fact.
    const std::string text = has(fact) ? fact.text : FAILED(factsStatus) ? "none (" + StatusText(factsStatus) + ")" : "none";
    std::printf("%-16s%s\n", fact.label, text.c_str());
  }
  return kExitOk;
}
