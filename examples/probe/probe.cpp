// A host of the decoding service built against the installed client package: prints a media
// file's properties and writes one frame as a PPM picture (PAM with alpha for 32-bit frames).
// Usage: probe FILE OUT [FRAME] [--service PATH]
// The client's API lives in namespace vorelav; its headers put nothing in the global namespace.
#include <vorelav/client/AvClient.h>
#include <vorelav/client/StatusText.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

int Fail(const std::string& what, vorelav::Status status) {
  std::fprintf(stderr, "probe: %s: %s\n", what.c_str(), vorelav::StatusText(status).c_str());
  return 1;
}

// Rows top first, BGR(A) turned into RGB(A), the row padding dropped.
bool WriteFrame(const vorelav::FrameView& frame, const std::string& path) {
  const int channels = frame.bitsPerPixel / 8;
  std::ofstream out(path, std::ios::binary);
  if (channels == 4) {
    out << "P7\nWIDTH " << frame.width << "\nHEIGHT " << frame.height
        << "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
  } else {
    out << "P6\n" << frame.width << " " << frame.height << "\n255\n";
  }
  std::vector<char> row(static_cast<size_t>(frame.width) * channels);
  for (int y = 0; y < frame.height; ++y) {
    const uint8_t* source = frame.pixels + static_cast<size_t>(y) * frame.stride;
    for (int x = 0; x < frame.width; ++x) {
      const uint8_t* pixel = source + x * channels;
      char* target = row.data() + x * channels;
      target[0] = static_cast<char>(pixel[2]);
      target[1] = static_cast<char>(pixel[1]);
      target[2] = static_cast<char>(pixel[0]);
      if (channels == 4) target[3] = static_cast<char>(pixel[3]);
    }
    out.write(row.data(), static_cast<std::streamsize>(row.size()));
  }
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // No service path: $VORELAV_SERVICE, else beside this program, the installed tree's bin, PATH.
  vorelav::AvClientOptions options;
  for (size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == "--service") {
      options.servicePath = args[i + 1];
      args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
      break;
    }
  }
  if (args.size() < 2) {
    std::fprintf(stderr, "usage: probe FILE OUT [FRAME] [--service PATH]\n");
    return 2;
  }
  const std::string& file = args[0];
  const int frameNumber = args.size() > 2 ? std::atoi(args[2].c_str()) : 0;

  vorelav::AvClient client(options);
  if (vorelav::Status started = client.Start(); vorelav::Failed(started)) return Fail(client.ServicePath(), started);
  if (vorelav::Status opened = client.Open(file); vorelav::Failed(opened)) return Fail(file, opened);

  int32_t width = 0, height = 0, bits = 0, frames = 0, tag = 0, channels = 0, rate = 0;
  float fps = 0;
  (void)client.GetWidth(&width);
  (void)client.GetHeight(&height);
  (void)client.GetBitsPerPixel(&bits);
  (void)client.GetFrameCount(&frames);
  (void)client.GetFrameRate(&fps);
  (void)client.GetCodecTag(&tag);
  (void)client.GetChannels(&channels);
  (void)client.GetSampleRate(&rate);
  const char fourcc[5] = {static_cast<char>(tag), static_cast<char>(tag >> 8), static_cast<char>(tag >> 16),
                          static_cast<char>(tag >> 24), 0};
  std::printf("service      %s\nsize         %dx%d\nbits/pixel   %d\nframes       %d\nframe rate   %.3f\n"
              "codec tag    %s\nchannels     %d\nsample rate  %d\n",
              client.ServicePath().c_str(), width, height, bits, frames, fps, fourcc, channels, rate);

  vorelav::FrameView frame;
  if (vorelav::Status fetched = client.Fetch(frameNumber, &frame); vorelav::Failed(fetched)) {
    return Fail(file + ": frame " + std::to_string(frameNumber), fetched);
  }
  if (!WriteFrame(frame, args[1])) {
    std::fprintf(stderr, "probe: %s: cannot write\n", args[1].c_str());
    return 1;
  }
  std::printf("frame %d -> %s\n", frameNumber, args[1].c_str());
  return 0;  // the client ends the service as it goes
}
