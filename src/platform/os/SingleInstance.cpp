// The single-instance lock over flock(2).
#include "platform/os/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>

namespace iq::os {

namespace SingleInstanceLocal {
bool IsSet(const char* value) { return value != nullptr && value[0] != '\0'; }
}  // namespace SingleInstanceLocal

ESingleInstance AcquireSingleInstanceAt(const std::string& lockPath) {
    // O_NOFOLLOW: in a shared temporary folder another user could plant a link under our name.
    int fd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return ESingleInstance::Failed;
    }
    int result;
    do {
        result = flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        int error = errno;
        close(fd);
        return error == EWOULDBLOCK ? ESingleInstance::Refused : ESingleInstance::Failed;
    }
    // The descriptor is deliberately never closed: closing it would give the lock away.
    return ESingleInstance::Held;
}

ESingleInstance AcquireSingleInstance(const std::string& name) {
    using SingleInstanceLocal::IsSet;
    if (name.empty() || name.find('/') != std::string::npos) {
        return ESingleInstance::Failed;
    }
    const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR");
    if (IsSet(runtimeDir)) {
        return AcquireSingleInstanceAt(std::string(runtimeDir) + "/" + name + ".lock");
    }
    const char* tmpDir = std::getenv("TMPDIR");
    std::string folder = IsSet(tmpDir) ? tmpDir : "/tmp";
    return AcquireSingleInstanceAt(folder + "/" + name + "-" + std::to_string(getuid()) + ".lock");
}

}  // namespace iq::os
