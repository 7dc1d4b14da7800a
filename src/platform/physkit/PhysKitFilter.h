// physkit::CollisionFilter and physkit::GroupFilter: which bodies, list children and rays meet.
#pragma once

// A filter information (u32) rides on every body and every list child: bits 0-4 the layer, bits 5-9 the
// sub-system id, bits 10-14 the sub-system id not to collide with, bits 16-31 the system group. The group
// filter keeps a symmetric table of which layers collide and decides pairs so: two informations of one
// non-zero system group collide unless the sub-system id of either equals the other's don't-collide-with
// field, the layers then not consulted; all other pairs collide when their layers do. Rays carry a filter
// information of their own, tested against bodies and list children by the two ray rules, which a derived
// filter may replace.

#include <cstdint>

#include "platform/physkit/PhysKit.h"

namespace physkit {

class Shape;

class CollisionFilter : public ReferencedObject {
public:
    // Between two bodies, or a list child and the other side.
    virtual bool IsCollisionEnabled(uint32_t infoA, uint32_t infoB) const = 0;
    // A ray against a body.
    virtual bool IsRayCollidableEnabled(uint32_t rayInfo, uint32_t collidableInfo) const = 0;
    // A ray against one child of a list (enabled children only are asked).
    virtual bool IsRayShapeChildEnabled(uint32_t rayInfo, const Shape& collection, int childKey) const = 0;
};

class GroupFilter : public CollisionFilter {
public:
    static constexpr int kLayerCount = 32;

    // Every layer collides with every layer; the next free system group is 0.
    GroupFilter();

    // Switch collisions on or off between every layer of the first mask and every layer of the second,
    // both ways.
    void EnableCollisionsUsingBitfield(uint32_t layerBitsA, uint32_t layerBitsB);
    void DisableCollisionsUsingBitfield(uint32_t layerBitsA, uint32_t layerBitsB);
    void EnableCollisionsBetween(int layerA, int layerB);
    void DisableCollisionsBetween(int layerA, int layerB);
    bool IsLayerPairEnabled(int layerA, int layerB) const;
    // The layers that a layer collides with, as bits.
    uint32_t GetLayerBits(int layer) const { return m_collisionLookup[layer & 31]; }

    // System groups hand out unique non-zero groups to bodies that must ignore each other.
    int GetNewSystemGroup() { return ++m_nextFreeSystemGroup; }
    int GetNextFreeSystemGroup() const { return m_nextFreeSystemGroup; }
    void SetNextFreeSystemGroup(int group) { m_nextFreeSystemGroup = group; }

    static uint32_t CalcFilterInfo(int layer, int systemGroup = 0, int subSystemId = 0,
                                   int subSystemDontCollideWith = 0) {
        return (uint32_t(systemGroup) << 16) | (uint32_t(subSystemDontCollideWith & 31) << 10) |
               (uint32_t(subSystemId & 31) << 5) | uint32_t(layer & 31);
    }
    static int GetLayerFromFilterInfo(uint32_t info) { return int(info & 31); }
    static int GetSystemGroupFromFilterInfo(uint32_t info) { return int(info >> 16); }
    static int GetSubSystemIdFromFilterInfo(uint32_t info) { return int((info >> 5) & 31); }
    static int GetSubSystemDontCollideWithFromFilterInfo(uint32_t info) { return int((info >> 10) & 31); }

    bool IsCollisionEnabled(uint32_t infoA, uint32_t infoB) const override;
    // Default ray rules: the ray's information is treated as one more body's.
    bool IsRayCollidableEnabled(uint32_t rayInfo, uint32_t collidableInfo) const override;
    bool IsRayShapeChildEnabled(uint32_t rayInfo, const Shape& collection, int childKey) const override;

private:
    uint32_t m_collisionLookup[kLayerCount];
    int m_nextFreeSystemGroup = 0;
};

}  // namespace physkit
