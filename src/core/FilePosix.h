// CFilePosix: a loose file of the operating system behind IFile.
#pragma once

#include "core/File.h"
#include "platform/os/FileHandle.h"

// Names are engine paths (either separator, any letter case). A failed open leaves the file closed with an
// empty `name`, so it can be opened again; re-opening an open file closes it first. Sizes and positions the
// 32-bit interface cannot hold are reported as -1.
class CFilePosix : public IFile {
public:
    // A new file after OpenRead of the name, open or not; the caller asks IsOpen. Null when memory runs out.
    static CFilePosix* CreateForReading(String fileName);
    // A new file after OpenWrite of the name without keeping contents: a new or truncated file.
    static CFilePosix* CreateForWriting(String fileName);

    // Writing creates the missing folders of the path when the file cannot be created at first.
    bool OpenWrite(String fileName, bool keepContents) override;
    bool OpenRead(String fileName) override;
    int Read(void* buffer, int length) override;
    int Write(const void* buffer, int length) override;
    // False when not open.
    bool Close() override;
    bool Flush() override;
    int GetSize() const override;
    DosFileTime GetCreationTime() const override;
    DosFileTime GetLastAccessTime() const override;
    DosFileTime GetLastWriteTime() const override;
    // The seeks fail for a negative resulting position (leaving the position as it was); past the end is allowed.
    bool SeekToEnd() override;
    bool Seek(int position) override;
    bool SeekRelative(int distance) override;
    int Tell() const override;
    bool IsOpen() const override;
    // Never true for a file that is not open.
    bool IsEOF() const override;

private:
    bool Opened(bool opened, const String& fileName);
    DosFileTime GetTime(iq::os::FileTimeKind kind) const;

    iq::os::FileHandle m_handle;
};
