// CFilePosix: a loose file of the operating system behind IFile.
#include "core/FilePosix.h"

#include <cstdint>

#include "platform/os/FileTime.h"

namespace {

int Narrow(int64_t value) { return value < 0 || value > INT32_MAX ? -1 : int(value); }

}  // namespace

CFilePosix* CFilePosix::CreateForReading(String fileName) {
    auto* file = new CFilePosix();
    if (file) {
        file->OpenRead(fileName);
    }
    return file;
}

CFilePosix* CFilePosix::CreateForWriting(String fileName) {
    auto* file = new CFilePosix();
    if (file) {
        file->OpenWrite(fileName, false);
    }
    return file;
}

bool CFilePosix::Opened(bool opened, const String& fileName) {
    name = opened ? fileName : String();
    return opened;
}

bool CFilePosix::OpenWrite(String fileName, bool keepContents) {
    return Opened(handle_.OpenWrite(fileName.c_str(), keepContents), fileName);
}

bool CFilePosix::OpenRead(String fileName) { return Opened(handle_.OpenRead(fileName.c_str()), fileName); }

int CFilePosix::Read(void* buffer, int length) { return handle_.Read(buffer, length); }

int CFilePosix::Write(const void* buffer, int length) { return handle_.Write(buffer, length); }

bool CFilePosix::Close() {
    if (!handle_.IsOpen()) {
        return false;
    }
    const bool closed = handle_.Close();
    name = String();
    return closed;
}

bool CFilePosix::Flush() { return handle_.Flush(); }

int CFilePosix::GetSize() const { return Narrow(handle_.GetSize()); }

DosFileTime CFilePosix::GetTime(iq::os::FileTimeKind kind) const {
    int64_t seconds = 0;
    uint32_t packed = 0;
    if (!handle_.GetTime(kind, seconds) || !iq::os::ToDosDateTime(seconds, packed)) {
        return {};
    }
    return {packed, true};
}

DosFileTime CFilePosix::GetCreationTime() const { return GetTime(iq::os::FileTimeKind::Creation); }

DosFileTime CFilePosix::GetLastAccessTime() const { return GetTime(iq::os::FileTimeKind::LastAccess); }

DosFileTime CFilePosix::GetLastWriteTime() const { return GetTime(iq::os::FileTimeKind::LastWrite); }

bool CFilePosix::SeekToEnd() { return handle_.SeekToEnd(); }

bool CFilePosix::Seek(int position) { return handle_.Seek(position); }

bool CFilePosix::SeekRelative(int distance) { return handle_.SeekRelative(distance); }

int CFilePosix::Tell() const { return Narrow(handle_.Tell()); }

bool CFilePosix::IsOpen() const { return handle_.IsOpen(); }

bool CFilePosix::IsEOF() const {
    const int position = Tell();
    return position != -1 && position == GetSize();
}
