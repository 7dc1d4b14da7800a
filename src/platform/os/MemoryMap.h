// Totals of the process's address space: reserved, committed and free bytes, read from /proc/self/maps.
#pragma once

#include <cstddef>
#include <cstdint>

namespace iq::os {

// A mapping without any access (PROT_NONE: guard pages, reserved arenas) counts as reserved, every other
// mapping as committed, and the gaps between them up to the top of user space as free. The reader takes
// the maps text in pieces of any size, so the crash path can feed it from a small buffer.
struct AddressSpaceTotals {
    uint64_t reserved = 0;
    uint64_t committed = 0;
    uint64_t free = 0;
    uint64_t largestFree = 0;
};

class CMemoryMapReader {
public:
    explicit CMemoryMapReader(uint64_t userSpaceTop);

    // Feeds the next piece of the maps text.
    void Feed(const char* text, size_t length);

    // Ends the text (a last line without its line feed counts) and returns the totals.
    AddressSpaceTotals Finish();

private:
    enum class Field { Start, End, Perms, Rest };

    void EndLine();
    void AddFree(uint64_t from, uint64_t to);

    uint64_t m_userSpaceTop;
    uint64_t m_cursor = 0;  // end of the last mapping seen
    AddressSpaceTotals m_totals;
    Field m_field = Field::Start;
    uint64_t m_start = 0;
    uint64_t m_end = 0;
    int m_permsRead = 0;
    bool m_anyAccess = false;
    bool m_lineHasData = false;
};

// The highest user-space address plus one on this machine's architecture.
uint64_t UserSpaceTop();

// Reads /proc/self/maps with open/read only (safe in a signal handler). Returns false when it cannot be read.
bool ReadAddressSpaceTotals(AddressSpaceTotals& totals);

}  // namespace iq::os
