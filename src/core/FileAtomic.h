// CFileAtomic: a loose file written whole or not at all: the bytes gather in memory and Close puts them in place.
#pragma once

// Close hands the bytes to the atomic writer of the OS layer (a temporary beside the target, fsync, rename),
// so a crash or a failed write leaves the previous file as it was. Write-only: reads fail. Close answers
// whether the file was replaced; a file destroyed without Close is replaced by the owner's CloseAndDestroy.

#include <vector>

#include "core/File.h"

class CFileAtomic : public IFile {
public:
    // Starts an empty file for the name (an existing file's bytes are never kept) and creates the
    // missing folders of its path.
    bool OpenWrite(String fileName, bool keepContents) override;
    bool OpenRead(String) override { return false; }
    int Read(void*, int) override { return 0; }
    int Write(const void* buffer, int length) override;
    // Replaces the file; false when nothing was open or the replacement failed (the old file stays).
    bool Close() override;
    bool Flush() override { return m_open; }
    int GetSize() const override { return m_open ? int(m_bytes.size()) : -1; }
    DosFileTime GetCreationTime() const override { return {}; }
    DosFileTime GetLastAccessTime() const override { return {}; }
    DosFileTime GetLastWriteTime() const override { return {}; }
    bool SeekToEnd() override;
    bool Seek(int position) override;
    bool SeekRelative(int distance) override;
    int Tell() const override { return m_open ? int(m_position) : -1; }
    bool IsOpen() const override { return m_open; }
    bool IsEOF() const override { return m_open && m_position == m_bytes.size(); }

private:
    std::vector<char> m_bytes;
    size_t m_position = 0;
    bool m_open = false;
};
