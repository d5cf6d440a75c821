// The table of fuzz targets that the regression replay walks, and their shared set-up.
#include "fuzz/FuzzEntries.h"

#include <iterator>

#include "fuzz/FuzzCheck.h"

extern "C" {
#include <libavutil/cpu.h>
#include <libavutil/mem.h>
}

namespace vorel::fuzz {

const Entry kEntries[] = {
    {"pipe_reader", FuzzPipeReader},
    {"request", FuzzRequest},
    {"request_sequence", FuzzRequestSequence},
    {"media", FuzzMedia},
};
const size_t kEntryCount = std::size(kEntries);

void OneDecoderThread() { av_cpu_force_count(1); }

void LimitLibraryBlocks() { av_max_alloc(kMostLibraryBlockBytes); }

}  // namespace vorel::fuzz
