// physkit::StreamReader and physkit::StreamWriter: the byte streams the kit reads and writes its files through.
#pragma once

// The kit never opens files itself: its owner wraps a file of its own in a stream. A stream made on the stack
// keeps its one reference for life and is never released. Seek's whence: 0 from the start, 1 from the current
// position, 2 from the end; it returns 0 on success and 1 on failure.

#include "platform/physkit/PhysKit.h"

namespace physkit {

enum SeekWhence : int {
    STREAM_SET = 0,
    STREAM_CUR = 1,
    STREAM_END = 2,
};

class StreamReader : public ReferencedObject {
public:
    ~StreamReader() override = default;
    virtual bool IsOk() const = 0;
    // Reads up to n bytes; returns the count read.
    virtual int Read(void* buffer, int n) = 0;
    // Skips n bytes by reading them; returns the count skipped.
    virtual int Skip(int n);
    virtual bool SeekTellSupported() const { return false; }
    virtual int Seek(int offset, SeekWhence whence) {
        (void)offset;
        (void)whence;
        return 1;
    }
    virtual int Tell() const { return -1; }
};

class StreamWriter : public ReferencedObject {
public:
    ~StreamWriter() override = default;
    virtual bool IsOk() const = 0;
    // Writes n bytes; returns the count written.
    virtual int Write(const void* buffer, int n) = 0;
    virtual void Flush() {}
    virtual bool SeekTellSupported() const { return false; }
    virtual int Seek(int offset, SeekWhence whence) {
        (void)offset;
        (void)whence;
        return 1;
    }
    virtual int Tell() const { return -1; }
};

}  // namespace physkit
