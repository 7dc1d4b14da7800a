// Atomic file replacement: temporary beside the target, fsync, rename, folder fsync.
#include "platform/os/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/os/Path.h"

namespace iq::os {

namespace AtomicFileLocal {

std::atomic<AtomicWriteHook*> g_hook{nullptr};

// The real target path split at its last separator: folder ("." for a bare name) and file name.
void SplitPath(const std::string& path, std::string& folder, std::string& name) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        // Built, then moved in: GCC 12 misreads a literal assigned here as an overlapping copy (-Wrestrict).
        folder = std::string(".");
        name = path;
    } else {
        folder = slash == 0 ? "/" : path.substr(0, slash);
        name = path.substr(slash + 1);
    }
}

bool WriteAll(int fd, const uint8_t* bytes, size_t size) {
    AtomicWriteHook* hook = g_hook.load();
    size_t written = 0;
    while (written < size) {
        size_t count = size - written;
        if (hook) {
            int error = EIO;
            const int64_t allowed = hook->BeforeWrite(written, count, error);
            if (allowed < 0) {
                errno = error;
                return false;
            }
            if (uint64_t(allowed) < count) count = size_t(allowed);
        }
        const ssize_t done = write(fd, bytes + written, count);
        if (done < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (done == 0 && count > 0) {
            errno = ENOSPC;
            return false;
        }
        written += size_t(done);
    }
    return true;
}

bool Step(AtomicWriteStep step) {
    AtomicWriteHook* hook = g_hook.load();
    return !hook || hook->BeforeStep(step);
}

bool SyncFolder(const std::string& folder) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = fsync(fd) == 0;
    close(fd);
    return ok;
}

}  // namespace AtomicFileLocal

void SetAtomicWriteHook(AtomicWriteHook* hook) { AtomicFileLocal::g_hook.store(hook); }

std::string AtomicTempPath(std::string_view path) {
    std::string folder;
    std::string name;
    AtomicFileLocal::SplitPath(ResolvePath(path), folder, name);
    return (folder == "/" ? "" : folder) + "/." + name + ".tmp";
}

bool WriteFileAtomic(std::string_view path, const void* bytes, size_t size) {
    using namespace AtomicFileLocal;
    const std::string target = ResolvePath(path);
    std::string folder;
    std::string name;
    SplitPath(target, folder, name);
    if (name.empty()) return false;
    const std::string temp = (folder == "/" ? "" : folder) + "/." + name + ".tmp";

    // A temporary left by an earlier crash is simply replaced; O_NOFOLLOW keeps a planted link from
    // redirecting the write.
    int fd;
    do {
        fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    bool ok = WriteAll(fd, static_cast<const uint8_t*>(bytes), size);
    ok = ok && Step(AtomicWriteStep::FileSync) && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    ok = ok && Step(AtomicWriteStep::Rename) && rename(temp.c_str(), target.c_str()) == 0;
    if (!ok) {
        unlink(temp.c_str());
        return false;
    }
    // The rename is only durable once the folder's entry is on disk.
    return Step(AtomicWriteStep::FolderSync) && SyncFolder(folder);
}

}  // namespace iq::os
