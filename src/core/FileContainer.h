// CFileReaderContainer and CFileWriterContainer: the counted owners of an open file, and the small
// read and write helpers built on them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/File.h"
#include "core/Ptr.h"
#include "core/RefCountedObject.h"
#include "core/String.h"

// Only the file system creates containers (OpenFile, OpenFileForWriting); callers hold them through Ptr and
// read or write through `file`. The last release closes the file and destroys it, on whichever thread lets
// go. A reader container always holds a file, open or not; a writer container holds none when the file
// system refused the name (an in-memory file), and every writer helper treats that as a file that did not
// open. The file inside is used by one thread at a time.

class CFileReaderContainer : public CRefCountedObject {
public:
    // Takes ownership of the file.
    explicit CFileReaderContainer(IFile* owned) : file(owned) {}
    // Closes and destroys the file.
    ~CFileReaderContainer() override;
    const char* GetClassName() const override { return "CFileReaderContainer"; }

    // Reads a little-endian 32-bit value; returns the bytes read, which callers test against 4 (with fewer
    // the value has no meaning).
    int ReadU32(uint32_t& value);

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* address);

    IFile* file;
};

class CFileWriterContainer : public CRefCountedObject {
public:
    // Takes ownership of the file, which may be null.
    explicit CFileWriterContainer(IFile* owned) : file(owned) {}
    // Closes and destroys the file when there is one.
    ~CFileWriterContainer() override;
    const char* GetClassName() const override { return "CFileWriterContainer"; }

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* address);

    IFile* file;
};

// Writes printf-formatted text (without a terminating zero). Text of any length is written whole: longer
// text than the stack buffer is formatted into a block of its own. False for a format error, a writer
// without an open file or a write that did not take every byte.
bool FilePrintf(const Ptr<CFileWriterContainer>& writer, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Writes the text's characters (without the terminating zero); true when all of them were written.
bool FileWriteString(const Ptr<CFileWriterContainer>& writer, const String& text);
