// IFile: the one byte-stream interface every loose, packed and in-memory file implements; DosFileTime.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/String.h"

// Positions, sizes and lengths are signed 32-bit: files of 2 GB or more are outside the file layer. A file
// object is used by one thread at a time. Destroying a file never closes it: its owner (normally a reader or
// writer container) calls Close first. File objects live in the tagged allocator under the filesystem tag.

// A file time in the packed MS-DOS form that zip entries use: the date in the high 16 bits (bits 0-4 day,
// 5-8 month, 9-15 years since 1980), the time in the low 16 bits (bits 0-4 seconds / 2, 5-10 minutes,
// 11-15 hours), local time. `valid` false (with 0) when no time could be obtained.
struct DosFileTime {
    uint32_t dosDateTime = 0;
    bool valid = false;
};

class IFile {
public:
    IFile() = default;
    IFile(const IFile&) = delete;
    IFile& operator=(const IFile&) = delete;
    // Releases `name` only; the file must have been closed by its owner.
    virtual ~IFile() = default;

    // Opens for writing (`keepContents` keeps an existing file's bytes, position 0); true when open afterwards.
    virtual bool OpenWrite(String fileName, bool keepContents) = 0;
    // Opens for reading; true when open afterwards.
    virtual bool OpenRead(String fileName) = 0;
    // Bytes read; 0 on failure (a packed file passes its decoder's negative error code through).
    virtual int Read(void* buffer, int length) = 0;
    // Bytes written; 0 on failure.
    virtual int Write(const void* buffer, int length) = 0;
    virtual bool Close() = 0;
    virtual bool Flush() = 0;
    // Size in bytes, -1 when not open.
    virtual int GetSize() const = 0;
    virtual DosFileTime GetCreationTime() const = 0;
    virtual DosFileTime GetLastAccessTime() const = 0;
    virtual DosFileTime GetLastWriteTime() const = 0;
    virtual bool SeekToEnd() = 0;
    // Position from the start.
    virtual bool Seek(int position) = 0;
    // Distance from the current position.
    virtual bool SeekRelative(int distance) = 0;
    // Current position, -1 when it cannot be told.
    virtual int Tell() const = 0;
    virtual bool IsOpen() const = 0;
    virtual bool IsEOF() const = 0;
    // Only files read out of a package answer true.
    virtual bool IsPacked() const { return false; }

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* address);

    // The name the file was opened with; empty while it is not open.
    String name;
};
