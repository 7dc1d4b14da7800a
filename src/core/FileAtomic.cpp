// CFileAtomic: bytes gathered in memory, put in place by the OS layer's atomic writer.
#include "core/FileAtomic.h"

#include <cstring>

#include "platform/os/AtomicFile.h"
#include "platform/os/Directory.h"

bool CFileAtomic::OpenWrite(String fileName, bool) {
    if (open_) Close();
    if (fileName.IsEmpty()) return false;
    iq::os::CreateFoldersOfPath(fileName.c_str());
    name = fileName;
    bytes_.clear();
    position_ = 0;
    open_ = true;
    return true;
}

int CFileAtomic::Write(const void* buffer, int length) {
    if (!open_ || length <= 0) return 0;
    const size_t end = position_ + size_t(length);
    if (end > size_t(INT32_MAX)) return 0;
    if (end > bytes_.size()) bytes_.resize(end);
    std::memcpy(bytes_.data() + position_, buffer, size_t(length));
    position_ = end;
    return length;
}

bool CFileAtomic::Close() {
    if (!open_) return false;
    open_ = false;
    const bool ok = iq::os::WriteFileAtomic(name.c_str(), bytes_.data(), bytes_.size());
    bytes_.clear();
    name = String();
    return ok;
}

bool CFileAtomic::SeekToEnd() {
    if (!open_) return false;
    position_ = bytes_.size();
    return true;
}

bool CFileAtomic::Seek(int position) {
    if (!open_ || position < 0) return false;
    position_ = size_t(position);
    return true;
}

bool CFileAtomic::SeekRelative(int distance) {
    if (!open_ || int64_t(position_) + distance < 0) return false;
    position_ = size_t(int64_t(position_) + distance);
    return true;
}
