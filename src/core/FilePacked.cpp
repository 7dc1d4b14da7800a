// CFilePacked: one entry of a data package, decompressed on demand behind IFile.
#include "core/FilePacked.h"

#include <unzip.h>

#include <cstdint>

#include "core/FileSystem.h"
#include "platform/os/Path.h"

namespace {

constexpr int kSkipChunk = 65536;

}  // namespace

CFilePacked::~CFilePacked() { Close(); }

bool CFilePacked::OpenWrite(String, bool) { return false; }

int CFilePacked::Write(const void*, int) { return 0; }

bool CFilePacked::Flush() { return false; }

bool CFilePacked::OpenRead(String fileName) {
    Close();
    const CFileSystem::CFilePackedInfo* info = fileSystem_.FindPackedInfo(fileName);
    if (!info) {
        return false;
    }
    packageFile_ = iq::os::ResolvePath(info->packagePath.c_str());
    zipFile_ = unzOpen(packageFile_.c_str());
    if (!zipFile_) {
        return false;
    }
    unz_file_pos position{uLong(info->posInZipDirectory), uLong(info->numFile)};
    if (unzGoToFilePos(zipFile_, &position) != UNZ_OK || !OpenEntry()) {
        unzClose(zipFile_);
        zipFile_ = nullptr;
        return false;
    }
    name = fileName;
    size_ = info->size;
    time_ = {info->dosDateTime, true};
    return true;
}

bool CFilePacked::OpenEntry() {
    failure_ = 0;
    const String password = fileSystem_.GetPackagePassword();
    if (!stream_.Open(zipFile_, packageFile_.c_str(), password.c_str())) {
        failure_ = CPackedEntryStream::kDamaged;
        return false;
    }
    return true;
}

int CFilePacked::Read(void* buffer, int length) {
    if (!zipFile_ || length <= 0) {
        return 0;
    }
    if (failure_ != 0) {
        return failure_;
    }
    const int n = stream_.Read(buffer, length);
    if (n < 0) {
        failure_ = n;
    }
    return n;
}

bool CFilePacked::Close() {
    if (zipFile_) {
        stream_.Close();
        unzClose(zipFile_);
        zipFile_ = nullptr;
    }
    return true;
}

int CFilePacked::GetSize() const { return zipFile_ ? int(size_) : -1; }

bool CFilePacked::SeekToEnd() { return Seek(int(size_)); }

bool CFilePacked::Seek(int position) {
    if (!zipFile_ || position < 0) {
        return false;
    }
    const int target = position < int(size_) ? position : int(size_);
    const int current = int(stream_.Delivered());
    int remaining;
    if (failure_ == 0 && target >= current) {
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
    const long long target = (long long)Tell() + distance;
    return target >= 0 && target <= INT32_MAX && Seek(int(target));
}

int CFilePacked::Tell() const { return zipFile_ ? int(stream_.Delivered()) : -1; }

bool CFilePacked::IsEOF() const { return zipFile_ && failure_ == 0 && stream_.Delivered() >= size_; }
