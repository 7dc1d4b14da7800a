// libFuzzer entry for user-dirs.dirs: the bytes as the file's text must name a documents folder (absolute, or
// under the home folder) or none, without a fault.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "platform/os/KnownFolders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const char* home : {"/home/player", ""}) {
        std::istringstream file(text);
        const std::string folder = iq::os::ReadUserDirsDocuments(file, home);
        if (!folder.empty() && folder.front() != '/') {
            __builtin_trap();  // only an absolute folder is usable
        }
    }
    return 0;
}
