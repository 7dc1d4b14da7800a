// CTriggerable: the ids of the trigger zones an agent stands in, kept in step with the zones' own lists.
#pragma once

#include <cstdint>

#include "core/DynArray.h"
#include "core/MemoryTags.h"

// Both this list and a zone's list of agents inside it are ascending id lists; the zone update and the agents
// manager's contact update change them together.
class CTriggerable {
public:
    using CIdList = TDynArray<uint32_t, TaggedAllocator<MEMTAG_DYNARRAY>>;

    CIdList zones;
};

// Ascending id lists: a second copy of an id goes after the first; removing an absent id does nothing.
namespace SortedIds {
bool Insert(CTriggerable::CIdList& list, uint32_t id);
bool Remove(CTriggerable::CIdList& list, uint32_t id);
bool Contains(const CTriggerable::CIdList& list, uint32_t id);
}  // namespace SortedIds
