// CFilePacked: one entry of a data package, decompressed on demand behind IFile.
#include "core/FilePacked.h"

#include <unzip.h>

#include <cstdint>

#include "core/FileSystem.h"
#include "platform/os/Path.h"

namespace {

// Serves one zip entry as a read-only file; the write calls refuse and change nothing. OpenRead
// finds the entry in the file system's index, opens a separate unzip handle on the package and
// starts the decoder through OpenEntry. The position is the count of bytes the decoder has
// delivered, so Seek moves by reading into a scratch buffer. A failure code kept by Read blocks
// further reads until OpenEntry clears it.
constexpr int kSkipChunk = 65536;

}  // namespace

CFilePacked::~CFilePacked() { Close(); }

bool CFilePacked::OpenWrite(String, bool) { return false; }

int CFilePacked::Write(const void*, int) { return 0; }

bool CFilePacked::Flush() { return false; }

bool CFilePacked::OpenRead(String fileName) {
    Close();
    const CFileSystem::CFilePackedInfo* info = m_fileSystem.FindPackedInfo(fileName);
    if (!info) {
        return false;
    }
    m_packageFile = iq::os::ResolvePath(info->packagePath.c_str());
    m_zipFile = unzOpen(m_packageFile.c_str());
    if (!m_zipFile) {
        return false;
    }
    unz_file_pos position{uLong(info->posInZipDirectory), uLong(info->numFile)};
    // On failure the handle is closed and nulled, because a non-null handle is what IsOpen and the
    // other methods take as open.
    if (unzGoToFilePos(m_zipFile, &position) != UNZ_OK || !OpenEntry()) {
        unzClose(m_zipFile);
        m_zipFile = nullptr;
        return false;
    }
    name = fileName;
    m_size = info->size;
    m_time = {info->dosDateTime, true};
    return true;
}

bool CFilePacked::OpenEntry() {
    m_failure = 0;
    const String password = m_fileSystem.GetPackagePassword();
    if (!m_stream.Open(m_zipFile, m_packageFile.c_str(), password.c_str())) {
        m_failure = CPackedEntryStream::kDamaged;
        return false;
    }
    return true;
}

int CFilePacked::Read(void* buffer, int length) {
    if (!m_zipFile || length <= 0) {
        return 0;
    }
    if (m_failure != 0) {
        return m_failure;
    }
    const int n = m_stream.Read(buffer, length);
    if (n < 0) {
        m_failure = n;
    }
    return n;
}

bool CFilePacked::Close() {
    if (m_zipFile) {
        m_stream.Close();
        unzClose(m_zipFile);
        m_zipFile = nullptr;
    }
    return true;
}

// m_size outlives Close, so the handle decides whether it may be reported.
int CFilePacked::GetSize() const { return m_zipFile ? int(m_size) : -1; }

bool CFilePacked::SeekToEnd() { return Seek(int(m_size)); }

bool CFilePacked::Seek(int position) {
    if (!m_zipFile || position < 0) {
        return false;
    }
    const int target = position < int(m_size) ? position : int(m_size);
    const int current = int(m_stream.Delivered());
    int remaining;
    // With 100000 bytes delivered, a seek to 170000 discards 70000 in reads of at most 65536. A
    // seek to 50000 restarts the entry and discards 50000, and so does any seek after a failed
    // read.
    if (m_failure == 0 && target >= current) {
        remaining = target - current;
    } else {
        // A compressed stream cannot go back: start the entry again and read forward.
        if (!OpenEntry()) {
            return false;
        }
        remaining = target;
    }
    char scratch[kSkipChunk];
    while (remaining > 0) {
        const int n = Read(scratch, remaining < kSkipChunk ? remaining : kSkipChunk);
        if (n <= 0) {
            return false;
        }
        remaining -= n;
    }
    return true;
}

bool CFilePacked::SeekRelative(int distance) {
    // The sum is made in 64 bits so that a large distance cannot overflow int before the range
    // test.
    const long long target = (long long)Tell() + distance;
    return target >= 0 && target <= INT32_MAX && Seek(int(target));
}

int CFilePacked::Tell() const { return m_zipFile ? int(m_stream.Delivered()) : -1; }

bool CFilePacked::IsEOF() const { return m_zipFile && m_failure == 0 && m_stream.Delivered() >= m_size; }
