// SCStream: the byte stream behind the script classes stream, file and blob.
#pragma once

// A stream belongs to one script instance (its user pointer) and dies with it through the instance's release
// hook. Streams are engine objects (allocator tag 0), not script objects. Used by the thread running the VM.

#include <cstddef>
#include <cstdint>

// Seek origins of a stream.
enum SCStreamOrigin : int32_t { SC_SEEK_CUR = 0, SC_SEEK_END = 1, SC_SEEK_SET = 2 };

class SCStream {
public:
    // Bytes read.
    virtual int32_t Read(void* buffer, int32_t size) = 0;
    // Bytes written.
    virtual int32_t Write(const void* buffer, int32_t size) = 0;
    // 0 on success.
    virtual int32_t Flush() = 0;
    virtual int32_t Tell() = 0;
    virtual int32_t Len() = 0;
    // 0 on success.
    virtual int32_t Seek(int32_t offset, int32_t origin) = 0;
    virtual bool IsValid() = 0;
    virtual bool EOS() = 0;
    virtual ~SCStream() = default;

    static void* operator new(size_t size);
    static void operator delete(void* block);
};
