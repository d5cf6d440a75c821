// The table of fuzz targets that the regression replay walks.
#include "fuzz/FuzzEntries.h"

#include <iterator>

namespace vorel::fuzz {

const Entry kEntries[] = {
    {"pipe_reader", FuzzPipeReader},
    {"media", FuzzMedia},
};
const size_t kEntryCount = std::size(kEntries);

}  // namespace vorel::fuzz
