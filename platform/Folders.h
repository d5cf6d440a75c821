// Well-known folders of the user.
// Portable: no operating-system header may be included here.
#pragma once

#include <string>

namespace platform {

// The user's documents folder, created when missing; false with the last error set.
bool DocumentsFolder(std::string* path);

// Deletes a file; false with the last error set.
bool DeleteFile(const std::string& path);

}  // namespace platform
