// The folder of the running executable, and making it the current directory.
#include "platform/os/ExecutableFolder.h"

#include <unistd.h>
#include <cstring>

namespace iq::os {

bool GetExecutablePath(char* buffer, size_t size) {
    if (buffer == nullptr || size == 0) return false;
    ssize_t length = readlink("/proc/self/exe", buffer, size);
    // readlink adds no terminator and cuts a long path without an error, so a length equal to size
    // counts as not fitting.
    if (length <= 0 || size_t(length) >= size) {
        buffer[0] = '\0';
        return false;
    }
    buffer[length] = '\0';
    return true;
}

bool ChangeToExecutableFolder() {
    char path[1024];
    if (!GetExecutablePath(path, sizeof(path))) return false;
    char* lastSlash = strrchr(path, '/');
    if (lastSlash == nullptr) return false;
    // "/opt/game" is cut to "/opt", but for "/game" the slash itself stays, giving "/" instead of
    // an empty path.
    lastSlash[lastSlash == path ? 1 : 0] = '\0';
    return chdir(path) == 0;
}

}  // namespace iq::os
