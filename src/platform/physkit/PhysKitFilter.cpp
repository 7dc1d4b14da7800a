// physkit::GroupFilter: the layer table, system groups and the default ray rules.
#include "platform/physkit/PhysKitFilter.h"

#include "platform/physkit/PhysKitShape.h"

namespace physkit {

// Decides whether two filter informations meet, from a table with one row of 32 bits per layer.
// The enable and disable calls edit both rows of a pair, so the lookup gives the same answer in
// either order. Both ray rules end in IsCollisionEnabled, the child rule after fetching the
// child's information from its collection.
GroupFilter::GroupFilter() {
    for (uint32_t& bits : m_collisionLookup) {
        bits = 0xFFFFFFFFu;
    }
}

void GroupFilter::EnableCollisionsUsingBitfield(uint32_t layerBitsA, uint32_t layerBitsB) {
    for (int i = 0; i < kLayerCount; ++i) {
        if (layerBitsA & (1u << i)) {
            m_collisionLookup[i] |= layerBitsB;
        }
        // Tested apart from the first mask, as a layer may be in both. With masks 0b010 and 0b100,
        // row 1 gains bit 2 and row 2 gains bit 1.
        if (layerBitsB & (1u << i)) {
            m_collisionLookup[i] |= layerBitsA;
        }
    }
}

void GroupFilter::DisableCollisionsUsingBitfield(uint32_t layerBitsA, uint32_t layerBitsB) {
    for (int i = 0; i < kLayerCount; ++i) {
        if (layerBitsA & (1u << i)) {
            m_collisionLookup[i] &= ~layerBitsB;
        }
        if (layerBitsB & (1u << i)) {
            m_collisionLookup[i] &= ~layerBitsA;
        }
    }
}

void GroupFilter::EnableCollisionsBetween(int layerA, int layerB) {
    // The masking wraps layer numbers into 0-31, so 33 means layer 1, and keeps the shift within
    // the word.
    EnableCollisionsUsingBitfield(1u << (layerA & 31), 1u << (layerB & 31));
}

void GroupFilter::DisableCollisionsBetween(int layerA, int layerB) {
    DisableCollisionsUsingBitfield(1u << (layerA & 31), 1u << (layerB & 31));
}

bool GroupFilter::IsLayerPairEnabled(int layerA, int layerB) const {
    return (m_collisionLookup[layerA & 31] & (1u << (layerB & 31))) != 0;
}

bool GroupFilter::IsCollisionEnabled(uint32_t infoA, uint32_t infoB) const {
    const uint32_t groupA = infoA >> 16;
    // Group 0 means no group, so such pairs go to the layer table. Within a shared group, id 2
    // against a don't-collide-with field of 2 is refused; two informations that leave both fields
    // at 0 are refused too, since 0 equals 0.
    if (groupA != 0 && groupA == (infoB >> 16)) {
        const int idA = GetSubSystemIdFromFilterInfo(infoA);
        const int idB = GetSubSystemIdFromFilterInfo(infoB);
        return idA != GetSubSystemDontCollideWithFromFilterInfo(infoB) &&
               idB != GetSubSystemDontCollideWithFromFilterInfo(infoA);
    }
    return IsLayerPairEnabled(GetLayerFromFilterInfo(infoA), GetLayerFromFilterInfo(infoB));
}

bool GroupFilter::IsRayCollidableEnabled(uint32_t rayInfo, uint32_t collidableInfo) const {
    return IsCollisionEnabled(rayInfo, collidableInfo);
}

bool GroupFilter::IsRayShapeChildEnabled(uint32_t rayInfo, const Shape& collection, int childKey) const {
    return IsCollisionEnabled(rayInfo, collection.GetChildFilterInfo(childKey));
}

}  // namespace physkit
