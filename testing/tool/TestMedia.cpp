// vorel_test_media: prints the path of every test media file, one a line, in the order of the
// recipe table (testing/MediaFiles.cpp), making those not made yet in the build's cache folder as
// the tests do. A recipe whose encoders the ffmpeg tool lacks is named on standard error and left
// out. These are the files scripts/wine-e2e.sh checks the Windows tool against the Linux one on.
#include <cstdio>
#include <string>

#include "testing/MediaFiles.h"

int main(int argc, char**) {
  using namespace vorel::testing;
  if (argc > 1) {
    std::fprintf(stderr, "usage: vorel_test_media\n");
    return 2;
  }
  for (const Media media : AllMedia()) {
    if (const std::string missing = MissingEncoders(media); !missing.empty()) {
      std::fprintf(stderr, "vorel_test_media: %s left out: the ffmpeg tool has no %s encoder\n", MediaName(media),
                   missing.c_str());
      continue;
    }
    std::printf("%s\n", MediaPath(media).c_str());
  }
  return 0;
}
