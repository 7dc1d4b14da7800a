// CFilePacked: one entry of a data package, decompressed on demand behind IFile.
#pragma once

#include <cstdint>
#include <string>

#include "core/File.h"
#include "core/PackedEntryStream.h"
#include "core/String.h"

class CFileSystem;

// Each open packed file has a decoder handle of its own on its package, so packed files of one package can
// be read from several threads at once (each file by one thread). The entry is a compressed stream: a seek
// decompresses forward, and a seek backwards starts again from the entry's beginning. A read that reaches the
// entry's end checks the entry's checksum: a mismatch (a damaged entry, or a wrong package password) makes
// that read fail with a negative code rather than pass as data. Packed files cannot be written.
class CFilePacked : public IFile {
public:
    // The file looks its entries up in this file system's package index, which must outlive it.
    explicit CFilePacked(const CFileSystem& fileSystem) : m_fileSystem(fileSystem) {}
    // Closes the entry and the package when still open.
    ~CFilePacked() override;

    bool OpenWrite(String fileName, bool keepContents) override;
    // Finds the entry under any of its names (either separator, relative or under the base folder; letter
    // case does not matter) and opens it; `name` becomes the name as passed. A file that is open already
    // is closed first.
    bool OpenRead(String fileName) override;
    // The bytes delivered, 0 at the end of the entry, a negative decoder code for damaged data.
    int Read(void* buffer, int length) override;
    int Write(const void* buffer, int length) override;
    // Always true; `name`, the size and the time stay.
    bool Close() override;
    bool Flush() override;
    int GetSize() const override;
    // All three are the entry's one stored time.
    DosFileTime GetCreationTime() const override { return m_time; }
    DosFileTime GetLastAccessTime() const override { return m_time; }
    DosFileTime GetLastWriteTime() const override { return m_time; }
    bool SeekToEnd() override;
    // A target past the end stops at the end; a negative target fails.
    bool Seek(int position) override;
    bool SeekRelative(int distance) override;
    // The bytes delivered since the entry was opened (or re-opened by a backward seek).
    int Tell() const override;
    bool IsOpen() const override { return m_zipFile != nullptr; }
    bool IsEOF() const override;
    bool IsPacked() const override { return true; }

private:
    bool OpenEntry();

    const CFileSystem& m_fileSystem;
    void* m_zipFile = nullptr;
    std::string m_packageFile;
    CPackedEntryStream m_stream;
    // Set when the entry's data proved damaged; reads keep failing until a seek re-opens it.
    int m_failure = 0;
    uint32_t m_size = 0;
    DosFileTime m_time;
};
