// An operating-system file opened for reading or writing, over POSIX descriptors.
#include "platform/os/FileHandle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/os/Directory.h"
#include "platform/os/Path.h"

namespace iq::os {

namespace {

// Opens without blocking (a pipe with no writer would wait forever) and keeps the descriptor only when it
// names a regular file.
int OpenRegularFile(const std::string& path, int flags) {
    int fd;
    do {
        // O_CLOEXEC keeps the descriptor out of programs started with exec; the process's umask
        // narrows the 0666 of a newly created file.
        fd = open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    struct stat st;
    // The type is tested on the open descriptor, not on the path, so the answer holds for the very
    // file that will be used.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return -1;
    }
    // Only the open had to be non-blocking; the other status flags are kept as they are.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

}  // namespace

FileHandle::~FileHandle() { Close(); }

bool FileHandle::OpenRead(std::string_view name) {
    Close();
    m_fd = OpenRegularFile(ResolvePath(name), O_RDONLY);
    // A length of 0 means up to the end of the file. This is only a hint, so its result does not
    // affect the open.
    if (m_fd >= 0) posix_fadvise(m_fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return IsOpen();
}

bool FileHandle::OpenWrite(std::string_view name, bool keepContents) {
    Close();
    int flags = O_WRONLY | O_CREAT | (keepContents ? 0 : O_TRUNC);
    m_fd = OpenRegularFile(ResolvePath(name), flags);
    if (m_fd < 0) {
        // Any failure of the first open leads here, not just a missing folder. The folder results
        // are not reported, so the second open alone decides.
        CreateFoldersOfPath(name);
        m_fd = OpenRegularFile(ResolvePath(name), flags);
    }
    return IsOpen();
}

int FileHandle::Read(void* buffer, int length) {
    if (!IsOpen() || length <= 0) return 0;
    char* out = static_cast<char*>(buffer);
    int total = 0;
    // One read may deliver less than asked: for 100 bytes it may give 60 and then 40. The loop
    // ends at the full length, at the end of the file or on an error, and bytes already read still
    // count in the result.
    while (total < length) {
        ssize_t n = read(m_fd, out + total, size_t(length - total));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        total += int(n);
    }
    return total;
}

int FileHandle::Write(const void* buffer, int length) {
    if (!IsOpen() || length <= 0) return 0;
    const char* in = static_cast<const char*>(buffer);
    int total = 0;
    while (total < length) {
        ssize_t n = write(m_fd, in + total, size_t(length - total));
        // A signal interrupted the call before it wrote anything, so the same range is tried
        // again.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        total += int(n);
    }
    return total;
}

bool FileHandle::Close() {
    if (!IsOpen()) return false;
    // The descriptor is released even when close reports an error; retrying could close a reused number.
    int result = close(m_fd);
    // Marks the handle as closed even after an error, so the destructor or the next open cannot
    // close the same number twice.
    m_fd = -1;
    return result == 0;
}

bool FileHandle::Flush() { return IsOpen() && fsync(m_fd) == 0; }

int64_t FileHandle::GetSize() const {
    struct stat st;
    if (!IsOpen() || fstat(m_fd, &st) != 0) return -1;
    return int64_t(st.st_size);
}

bool FileHandle::GetTime(FileTimeKind kind, int64_t& unixSeconds) const {
    unixSeconds = 0;
    if (!IsOpen()) return false;
    if (kind == FileTimeKind::Creation) {
        struct statx stx;
        // The empty name with AT_EMPTY_PATH asks about the descriptor itself. The call can succeed
        // without a creation time, so the returned mask is tested too.
        if (statx(m_fd, "", AT_EMPTY_PATH, STATX_BTIME, &stx) != 0 || (stx.stx_mask & STATX_BTIME) == 0) {
            return false;
        }
        unixSeconds = stx.stx_btime.tv_sec;
        return true;
    }
    struct stat st;
    if (fstat(m_fd, &st) != 0) return false;
    unixSeconds = kind == FileTimeKind::LastAccess ? st.st_atim.tv_sec : st.st_mtim.tv_sec;
    return true;
}

bool FileHandle::SeekTo(int64_t offset, int whence) { return IsOpen() && lseek(m_fd, off_t(offset), whence) >= 0; }

bool FileHandle::SeekToEnd() { return SeekTo(0, SEEK_END); }

bool FileHandle::Seek(int64_t position) { return SeekTo(position, SEEK_SET); }

bool FileHandle::SeekRelative(int64_t distance) { return SeekTo(distance, SEEK_CUR); }

int64_t FileHandle::Tell() const {
    if (!IsOpen()) return -1;
    // Moving by 0 from the current position reports it without changing it.
    off_t position = lseek(m_fd, 0, SEEK_CUR);
    return position < 0 ? -1 : int64_t(position);
}

bool FileHandle::IsEOF() const {
    int64_t position = Tell();
    // Without the first test a closed handle would seem to be at its end, because Tell and GetSize
    // both answer -1 for it.
    return position >= 0 && position == GetSize();
}

}  // namespace iq::os
