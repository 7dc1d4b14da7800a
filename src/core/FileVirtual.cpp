// CFileVirtual: a reader of a file that exists only in memory.
#include "core/FileVirtual.h"

#include <cstring>

// Serves reads from a counted block of bytes in memory. Read and the seeks share one position,
// which they keep between 0 and the byte count, and writes are refused by returning failure or 0
// bytes.
void* CMemoryFileData::operator new(size_t size) noexcept {
    return g_memoryManager->Alloc(uint32_t(size), MEMTAG_FILESYSTEM);
}

void CMemoryFileData::operator delete(void* address) { g_memoryManager->Free(address); }

bool CFileVirtual::OpenWrite(String, bool) { return false; }

bool CFileVirtual::OpenRead(String) { return true; }

int CFileVirtual::Read(void* buffer, int length) {
    // Is 0 at the end and when there is no block, so the test below also keeps a null m_data from
    // being dereferenced.
    const int available = Count() - m_position;
    const int n = length < available ? length : available;
    if (n <= 0) {
        return 0;
    }
    memcpy(buffer, m_data->bytes.Data() + m_position, size_t(n));
    m_position += n;
    return n;
}

int CFileVirtual::Write(const void*, int) { return 0; }

bool CFileVirtual::SeekToEnd() {
    m_position = Count();
    return true;
}

bool CFileVirtual::Seek(int position) {
    const int count = Count();
    m_position = position < 0 ? 0 : position >= count ? count : position;
    return true;
}

bool CFileVirtual::SeekRelative(int distance) {
    // Widened so a large distance cannot overflow before it is clamped.
    const long long target = (long long)m_position + distance;
    // With 10 bytes held, position 4 and distance 20 give 24, which is cut to 10 before narrowing
    // to int.
    return Seek(target < 0 ? -1 : target > Count() ? Count() : int(target));
}
