// SCBlob: the in-memory byte stream.
#include "script/vm/SCBlob.h"

#include <algorithm>
#include <cstring>

#include "script/vm/SCLimits.h"
#include "script/vm/ScriptMemory.h"

// Keeps a growable run of bytes with one position shared by reads, writes and seeks. m_nSize
// counts the bytes in use and m_nAllocated the capacity; Write asks Resize for more room when the
// capacity is too small. Only a blob that owns its buffer can resize or free it, so writes to a
// borrowed one must fit. Failures show in the return values: 0 bytes, false or -1.
SCBlob::SCBlob(int32_t size) : m_nSize(size), m_nAllocated(size) {
    m_pBuf = size <= SC_MAX_BLOB_SIZE ? static_cast<uint8_t*>(ScriptMemTryAlloc(size_t(size))) : nullptr;
    if (!m_pBuf) {
        m_nSize = m_nAllocated = 0;  // an invalid blob: every method refuses it
        return;
    }
    if (size > 0) std::memset(m_pBuf, 0, size_t(size));
}

SCBlob::~SCBlob() {
    if (m_bOwns && m_pBuf) ScriptMemFree(m_pBuf, size_t(m_nAllocated));
}

int32_t SCBlob::Read(void* buffer, int32_t size) {
    int64_t n = size;
    // Shortens the read at the end of the data: at position 8 of 10, a request for 4 bytes returns
    // 2. The sum is taken in 64 bits so that it cannot overflow.
    if (int64_t(m_nPos) + n > m_nSize) n = int64_t(m_nSize) - m_nPos;
    if (n <= 0) return 0;
    std::memcpy(buffer, m_pBuf + m_nPos, size_t(n));
    m_nPos += int32_t(n);
    return int32_t(n);
}

int32_t SCBlob::Write(const void* buffer, int32_t size) {
    if (size <= 0) return 0;
    const int64_t end = int64_t(m_nPos) + size;
    if (end > INT32_MAX) return 0;
    if (end > m_nSize) {
        const int32_t grow = int32_t(end - m_nSize);
        if (int64_t(m_nSize) + grow > m_nAllocated) {
            // Writing a blob's own bytes into it: the source would be freed by the reallocation below.
            const uint8_t* src = static_cast<const uint8_t*>(buffer);
            if (m_pBuf && src >= m_pBuf && src < m_pBuf + m_nAllocated) {
                uint8_t* copy = static_cast<uint8_t*>(ScriptMemAlloc(size_t(size)));
                std::memcpy(copy, src, size_t(size));
                int32_t written = Write(copy, size);
                ScriptMemFree(copy, size_t(size));
                return written;
            }
            // Doubling keeps reallocations rare: a full blob of 100 bytes that needs 20 more grows
            // to 200. The limit caps the doubling, but if the write itself ends beyond it, Resize
            // refuses and nothing is written.
            int64_t want = std::max(int64_t(m_nSize) * 2, int64_t(m_nSize) + grow);
            if (!Resize(int32_t(std::min<int64_t>(want, std::max<int64_t>(SC_MAX_BLOB_SIZE, end))))) return 0;
        }
        m_nSize += grow;
    }
    // The source may lie in this same buffer when no reallocation was needed, so the ranges may
    // overlap.
    std::memmove(m_pBuf + m_nPos, buffer, size_t(size));
    m_nPos += size;
    return size;
}

bool SCBlob::Resize(int32_t n) {
    if (!m_bOwns || n < 0 || n > SC_MAX_BLOB_SIZE) return false;
    if (n != m_nAllocated) {
        uint8_t* newBuf = static_cast<uint8_t*>(ScriptMemTryAlloc(size_t(n)));
        if (!newBuf) return false;
        if (n > 0) std::memset(newBuf, 0, size_t(n));
        std::memcpy(newBuf, m_pBuf, size_t(std::min(n, m_nSize)));
        ScriptMemFree(m_pBuf, size_t(m_nAllocated));
        m_pBuf = newBuf;
        m_nAllocated = n;
        m_nSize = std::min(m_nSize, n);
        m_nPos = std::min(m_nPos, n);
    }
    return true;
}

int32_t SCBlob::Seek(int32_t offset, int32_t origin) {
    int64_t target;
    switch (origin) {
        case SC_SEEK_CUR:
            target = int64_t(m_nPos) + offset;
            break;
        case SC_SEEK_END:
            target = int64_t(m_nSize) + offset;
            break;
        case SC_SEEK_SET:
            target = offset;
            break;
        default:
            return -1;
    }
    // The end itself is a valid target; a write there appends.
    if (target < 0 || target > m_nSize) return -1;
    m_nPos = int32_t(target);
    return 0;
}

void SCBlob::SwapWords() {
    // An odd last byte stays as it is.
    for (int32_t i = 0; i + 1 < m_nSize; i += 2) std::swap(m_pBuf[i], m_pBuf[i + 1]);
}

void SCBlob::SwapDWords() {
    // Reverses each group of four, 1 2 3 4 becoming 4 3 2 1; one to three bytes left over are not
    // touched.
    for (int32_t i = 0; i + 3 < m_nSize; i += 4) {
        std::swap(m_pBuf[i], m_pBuf[i + 3]);
        std::swap(m_pBuf[i + 1], m_pBuf[i + 2]);
    }
}
