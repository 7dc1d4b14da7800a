// The folder of the running executable, and making it the current directory.
#pragma once

#include <cstddef>

namespace iq::os {

// Writes the executable's full path (from /proc/self/exe) into buffer; false when it does not fit or
// cannot be read.
bool GetExecutablePath(char* buffer, size_t size);

// Changes the current directory to the executable's folder; false when the path is unknown or the change
// fails (the directory is then left as it was).
bool ChangeToExecutableFolder();

}  // namespace iq::os
