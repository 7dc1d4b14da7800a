// CFileAtomic: bytes gathered in memory, put in place by the OS layer's atomic writer.
#include "core/FileAtomic.h"

#include <cstring>

#include "platform/os/AtomicFile.h"
#include "platform/os/Directory.h"

// Gathers written bytes in a growing buffer with a movable position, and touches the target only
// in Close, which passes the whole buffer to the atomic writer. Opening while already open first
// closes, and so writes out, the earlier file.
bool CFileAtomic::OpenWrite(String fileName, bool) {
    if (m_open) Close();
    if (fileName.IsEmpty()) return false;
    iq::os::CreateFoldersOfPath(fileName.c_str());
    name = fileName;
    m_bytes.clear();
    m_position = 0;
    m_open = true;
    return true;
}

int CFileAtomic::Write(const void* buffer, int length) {
    if (!m_open || length <= 0) return 0;
    const size_t end = m_position + size_t(length);
    // Sizes and positions are reported as int, so a write ending beyond that range is refused
    // whole.
    if (end > size_t(INT32_MAX)) return 0;
    // A seek past the end leaves a gap that resize fills with zeros: 10 bytes, Seek(20) and a
    // 4-byte write give 24 bytes.
    if (end > m_bytes.size()) m_bytes.resize(end);
    std::memcpy(m_bytes.data() + m_position, buffer, size_t(length));
    m_position = end;
    return length;
}

bool CFileAtomic::Close() {
    if (!m_open) return false;
    m_open = false;
    const bool ok = iq::os::WriteFileAtomic(name.c_str(), m_bytes.data(), m_bytes.size());
    m_bytes.clear();
    name = String();
    return ok;
}

bool CFileAtomic::SeekToEnd() {
    if (!m_open) return false;
    m_position = m_bytes.size();
    return true;
}

bool CFileAtomic::Seek(int position) {
    if (!m_open || position < 0) return false;
    m_position = size_t(position);
    return true;
}

bool CFileAtomic::SeekRelative(int distance) {
    if (!m_open || int64_t(m_position) + distance < 0) return false;
    m_position = size_t(int64_t(m_position) + distance);
    return true;
}
