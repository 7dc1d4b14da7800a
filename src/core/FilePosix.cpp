// CFilePosix: a loose file of the operating system behind IFile.
#include "core/FilePosix.h"

#include <cstdint>

#include "platform/os/FileTime.h"

namespace {

// Adapts an operating system file handle to the engine's file interface, which counts in int. The
// handle does the reading, writing and seeking, while this class keeps `name` in step with the
// open state through Opened and Close. Sizes and positions pass through Narrow, which turns
// negative values and those above INT32_MAX into -1. Times are fetched in seconds and repacked
// into the DOS form, with an empty result when either step fails.
int Narrow(int64_t value) { return value < 0 || value > INT32_MAX ? -1 : int(value); }

}  // namespace

CFilePosix* CFilePosix::CreateForReading(String fileName) {
    auto* file = new CFilePosix();
    // The result of the open is not passed on separately: the object is returned either way and
    // its owner has to delete it even when it is not open.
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
    return Opened(m_handle.OpenWrite(fileName.c_str(), keepContents), fileName);
}

bool CFilePosix::OpenRead(String fileName) { return Opened(m_handle.OpenRead(fileName.c_str()), fileName); }

int CFilePosix::Read(void* buffer, int length) { return m_handle.Read(buffer, length); }

int CFilePosix::Write(const void* buffer, int length) { return m_handle.Write(buffer, length); }

bool CFilePosix::Close() {
    if (!m_handle.IsOpen()) {
        return false;
    }
    const bool closed = m_handle.Close();
    name = String();
    return closed;
}

bool CFilePosix::Flush() { return m_handle.Flush(); }

int CFilePosix::GetSize() const { return Narrow(m_handle.GetSize()); }

DosFileTime CFilePosix::GetTime(iq::os::FileTimeKind kind) const {
    int64_t seconds = 0;
    uint32_t packed = 0;
    // The conversion can fail as well as the query, and both give the default time instead of a
    // half-filled one.
    if (!m_handle.GetTime(kind, seconds) || !iq::os::ToDosDateTime(seconds, packed)) {
        return {};
    }
    return {packed, true};
}

DosFileTime CFilePosix::GetCreationTime() const { return GetTime(iq::os::FileTimeKind::Creation); }

DosFileTime CFilePosix::GetLastAccessTime() const { return GetTime(iq::os::FileTimeKind::LastAccess); }

DosFileTime CFilePosix::GetLastWriteTime() const { return GetTime(iq::os::FileTimeKind::LastWrite); }

bool CFilePosix::SeekToEnd() { return m_handle.SeekToEnd(); }

bool CFilePosix::Seek(int position) { return m_handle.Seek(position); }

bool CFilePosix::SeekRelative(int distance) { return m_handle.SeekRelative(distance); }

int CFilePosix::Tell() const { return Narrow(m_handle.Tell()); }

bool CFilePosix::IsOpen() const { return m_handle.IsOpen(); }

bool CFilePosix::IsEOF() const {
    const int position = Tell();
    // The -1 test keeps a closed file from matching, as both calls then return -1. It also makes
    // this false at a position beyond INT32_MAX.
    return position != -1 && position == GetSize();
}
