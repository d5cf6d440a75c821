// ThreadSanitizer suppressions for the uninstrumented FFmpeg libraries: their reference counts and
// frame threads synchronise with atomics that the sanitizer cannot see, so it takes the frees
// they order for races. Only stacks that pass through those libraries are suppressed. Include
// this header in exactly one source of a test executable.
#pragma once

extern "C" const char* __tsan_default_suppressions() {
  return "race:libavutil.so\n"
         "race:libavcodec.so\n"
         "race:libavformat.so\n"
         "race:libswscale.so\n";
}
