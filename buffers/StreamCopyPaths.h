// The instruction-set paths of StreamCopy, for the tests and benchmarks that compare them.
#pragma once

enum class StreamCopyPath { Portable, Sse2, Avx2 };

// True when the running processor has the instructions of `path`.
bool StreamCopyPathAvailable(StreamCopyPath path);

// The path StreamCopy uses, chosen once on first use.
StreamCopyPath StreamCopyDefaultPath();

// StreamCopy through one path; a path the processor lacks falls back to the portable one.
void StreamCopyWith(StreamCopyPath path, void* dst, const void* src, int bytes);
