// Ascending id lists of zones and agents.
#include "ai/Triggerable.h"

namespace {

// Finds the first position whose id is not below the one asked for, or the count when all are
// smaller; removal and lookup compare that single entry to tell present from absent.
uint32_t LowerBound(const CTriggerable::CIdList& list, uint32_t id) {
    uint32_t low = 0, high = list.Count();
    while (low < high) {
        const uint32_t mid = low + (high - low) / 2;
        if (list[mid] < id)
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

}  // namespace

namespace SortedIds {

bool Insert(CTriggerable::CIdList& list, uint32_t id) { return list.InsertSorted(id) != nullptr; }

bool Remove(CTriggerable::CIdList& list, uint32_t id) {
    const uint32_t at = LowerBound(list, id);
    if (at == list.Count() || list[at] != id) return false;
    // Shifts the tail down to keep the order: removing 5 from {2, 5, 9} leaves {2, 9}.
    for (uint32_t i = at; i + 1 < list.Count(); ++i) list[i] = list[i + 1];
    list.Resize(list.Count() - 1);
    return true;
}

bool Contains(const CTriggerable::CIdList& list, uint32_t id) {
    const uint32_t at = LowerBound(list, id);
    return at < list.Count() && list[at] == id;
}

}  // namespace SortedIds
