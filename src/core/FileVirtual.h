// CFileVirtual: a reader of a file that exists only in memory, and the counted block of bytes it reads.
#pragma once

#include <cstddef>

#include "core/DynArray.h"
#include "core/File.h"
#include "core/MemoryManager.h"
#include "core/MemoryTags.h"
#include "core/Ptr.h"
#include "core/RefCountedObject.h"

// The bytes of one in-memory file. The file system's table and every open reader each hold a reference,
// so replacing or unregistering the file never pulls the bytes from under a reader: the reader keeps the
// block it opened until it is destroyed.
class CMemoryFileData : public CRefCountedObject {
public:
    const char* GetClassName() const override { return "CMemoryFileData"; }

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* address);

    TDynArray<char, TaggedAllocator<MEMTAG_FILESYSTEM>> bytes;
};

// Read-only. An empty in-memory file reports itself as not open, so callers treat it as missing. Seeks
// clamp to the bytes held and always succeed; the name stays empty and there are no times.
class CFileVirtual : public IFile {
public:
    explicit CFileVirtual(const Ptr<CMemoryFileData>& data) : m_data(data) {}

    bool OpenWrite(String fileName, bool keepContents) override;
    bool OpenRead(String fileName) override;
    int Read(void* buffer, int length) override;
    int Write(const void* buffer, int length) override;
    bool Close() override { return true; }
    bool Flush() override { return true; }
    int GetSize() const override { return Count(); }
    DosFileTime GetCreationTime() const override { return {}; }
    DosFileTime GetLastAccessTime() const override { return {}; }
    DosFileTime GetLastWriteTime() const override { return {}; }
    bool SeekToEnd() override;
    bool Seek(int position) override;
    bool SeekRelative(int distance) override;
    int Tell() const override { return m_position; }
    bool IsOpen() const override { return Count() != 0; }
    bool IsEOF() const override { return m_position == Count(); }

private:
    int Count() const { return m_data ? int(m_data->bytes.Count()) : 0; }

    Ptr<CMemoryFileData> m_data;
    int m_position = 0;
};
