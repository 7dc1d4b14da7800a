// An operating-system file opened for reading or writing, with the byte-stream operations the engine's
// loose-file class forwards to.
#pragma once

// Names are engine paths (either separator, any letter case; see Path.h). Reads ask for sequential-scan
// caching; writes create the missing folders of the path. Positions and sizes are 64-bit here; the engine's
// file class narrows them. Only regular files open: a folder, a device or a pipe is refused. A handle is used
// by one thread at a time. Unlike the engine's file objects, the handle closes itself when destroyed open.

#include <cstdint>
#include <string_view>

namespace iq::os {

enum class FileTimeKind { Creation, LastAccess, LastWrite };

class FileHandle {
public:
    FileHandle() = default;
    ~FileHandle();
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    // Opens an existing file for reading at position 0; closes an open file first. True when open afterwards.
    bool OpenRead(std::string_view name);
    // Opens for writing at position 0, creating the file and, when that fails, the folders of its path and
    // then the file once more. `keepContents` keeps an existing file's bytes (overwrite from the start; call
    // SeekToEnd to append); otherwise the file is truncated. Closes an open file first.
    bool OpenWrite(std::string_view name, bool keepContents);

    // Bytes read (fewer at the end of the file), 0 on failure or a length of 0 or less.
    int Read(void* buffer, int length);
    // Bytes written, 0 on failure or a length of 0 or less.
    int Write(const void* buffer, int length);
    // False when not open; otherwise releases the handle and answers whether the system closed it cleanly.
    bool Close();
    // Commits written bytes to the storage device.
    bool Flush();

    // Size in bytes, -1 when not open.
    int64_t GetSize() const;
    // The requested time in seconds since 1970 UTC; false when not open or when the file system does not
    // record it (creation times are not kept everywhere).
    bool GetTime(FileTimeKind kind, int64_t& unixSeconds) const;

    // The seeks fail for a negative resulting position and leave the position unchanged; a position past
    // the end is allowed.
    bool SeekToEnd();
    bool Seek(int64_t position);
    bool SeekRelative(int64_t distance);
    // Current position, -1 when not open.
    int64_t Tell() const;

    bool IsOpen() const { return m_fd >= 0; }
    // Whether the position equals the size; a file that is not open is never at its end.
    bool IsEOF() const;

private:
    bool SeekTo(int64_t offset, int whence);

    int m_fd = -1;
};

}  // namespace iq::os
