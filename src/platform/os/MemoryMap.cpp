// Totals of the process's address space: reserved, committed and free bytes, read from /proc/self/maps.
#include "platform/os/MemoryMap.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>

namespace iq::os {

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

CMemoryMapReader::CMemoryMapReader(uint64_t userSpaceTop) : m_userSpaceTop(userSpaceTop) {}

// All parsing state lives in members, so a piece may end anywhere, even inside an address, and the
// next call carries on from there.
void CMemoryMapReader::Feed(const char* text, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        const char c = text[i];
        if (c == '\n') {
            EndLine();
            continue;
        }
        m_lineHasData = true;
        switch (m_field) {
            case Field::Start:
                // Each digit shifts the value by four bits: "1a" gives 1, then 26. An unexpected
                // character moves to Rest with m_permsRead still 0, which makes EndLine drop the
                // line.
                if (c == '-')
                    m_field = Field::End;
                else if (HexDigit(c) >= 0)
                    m_start = (m_start << 4) | uint64_t(HexDigit(c));
                else
                    m_field = Field::Rest;
                break;
            case Field::End:
                if (c == ' ')
                    m_field = Field::Perms;
                else if (HexDigit(c) >= 0)
                    m_end = (m_end << 4) | uint64_t(HexDigit(c));
                else
                    m_field = Field::Rest;
                break;
            case Field::Perms:
                if (c == 'r' || c == 'w' || c == 'x') m_anyAccess = true;
                // The fourth character is counted but grants no access, so "---p" leaves
                // m_anyAccess false and the mapping counts as reserved.
                if (++m_permsRead == 4) m_field = Field::Rest;
                break;
            case Field::Rest:
                break;
        }
    }
}

void CMemoryMapReader::EndLine() {
    // Only complete, non-empty ranges that start at or after the cursor count, so no byte is added
    // twice.
    if (m_lineHasData && m_permsRead == 4 && m_end > m_start && m_start >= m_cursor && m_start < m_userSpaceTop) {
        const uint64_t end = m_end < m_userSpaceTop ? m_end : m_userSpaceTop;
        // With the cursor at 0x1000, a readable mapping 0x3000-0x5000 adds 0x2000 free and 0x2000
        // committed bytes and moves the cursor to 0x5000.
        AddFree(m_cursor, m_start);
        if (m_anyAccess)
            m_totals.committed += end - m_start;
        else
            m_totals.reserved += end - m_start;
        m_cursor = end;
    }
    // The reset also follows a dropped line, so nothing of it leaks into the next.
    m_field = Field::Start;
    m_start = 0;
    m_end = 0;
    m_permsRead = 0;
    m_anyAccess = false;
    m_lineHasData = false;
}

void CMemoryMapReader::AddFree(uint64_t from, uint64_t to) {
    // Adjacent mappings leave no gap; testing before the subtraction also keeps the unsigned size
    // from wrapping.
    if (to <= from) return;
    const uint64_t size = to - from;
    m_totals.free += size;
    if (size > m_totals.largestFree) m_totals.largestFree = size;
}

AddressSpaceTotals CMemoryMapReader::Finish() {
    // Does nothing to the totals when the text ended with a line feed, since no line is pending
    // then.
    EndLine();
    AddFree(m_cursor, m_userSpaceTop);
    // With the cursor at the top, another Finish adds no free space again.
    m_cursor = m_userSpaceTop;
    return m_totals;
}

uint64_t UserSpaceTop() {
#if defined(__x86_64__)
    return 0x7FFFFFFFF000ull;  // 47-bit user space less its last page
#elif defined(__aarch64__)
    return 1ull << 48;
#else
    return uint64_t(1) << (sizeof(void*) * 8 - 1);
#endif
}

bool ReadAddressSpaceTotals(AddressSpaceTotals& totals) {
    int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    CMemoryMapReader reader(UserSpaceTop());
    char buffer[1024];
    bool ok = true;
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        reader.Feed(buffer, size_t(n));
    }
    close(fd);
    // The totals are filled even after a failed read, from the text received so far; when the open
    // fails they are left untouched.
    totals = reader.Finish();
    return ok;
}

}  // namespace iq::os
