// The collision layer table, the layer constants and the ray rules of the collision filter.
#include "physics/PhysicsLayers.h"

#include <initializer_list>

#include "platform/physkit/PhysKitShape.h"

namespace PhysicsLayersLocal {

// Decides which collision layers meet, for body pairs and for rays, and stamps layers into filter
// information. BuildLayerTable loads the fixed partner table into the group filter, while rays
// skip that table and test a mask of layers through LayerInMask. Both rest on the same encoding:
// the layer number sits in the low five bits of a filter information, and a mask has one bit for
// each layer.
const SPhysicsLayerConstant kLayerConstants[] = {
#define IQ_PHYSICS_LAYER_ROW(name, value) {#name, value},
    IQ_PHYSICS_LAYER_CONSTANTS(IQ_PHYSICS_LAYER_ROW)
#undef IQ_PHYSICS_LAYER_ROW
};

// Each layer and the layers it collides with (and they with it).
struct LayerRow {
    int32_t layer;
    uint32_t partners;
};

// Layers({1, 3}) gives 0x2 | 0x8 = 0xA. Numbers must lie in 0-31, or the shift is undefined.
constexpr uint32_t Layers(std::initializer_list<int> layers) {
    uint32_t bits = 0;
    for (int layer : layers) {
        bits |= 1u << layer;
    }
    return bits;
}

const LayerRow kLayerTable[] = {
    {1, Layers({1, 3, 5, 7, 14, 17, 19, 27, 30})},
    {2, Layers({7})},
    {3, Layers({1, 5, 7, 8, 10, 11, 14, 17, 18, 25, 27, 30})},
    {5, Layers({1, 3, 5, 7, 8, 10, 11, 12, 14, 17, 18, 19, 25, 27, 28, 30})},
    {7, Layers({1, 2, 3, 5, 14, 17, 18, 19, 27, 28, 30})},
    {8, Layers({3, 5, 10, 12, 17, 18, 19, 20, 21, 30})},
    {9, Layers({11})},
    {10, Layers({3, 5, 8, 10, 11, 12, 17, 18, 19, 20, 22, 27, 30})},
    {11, Layers({3, 5, 9, 10, 11, 12, 17, 18, 20, 22, 27, 30})},
    {12, Layers({5, 8, 10, 11, 12, 27})},
    {14, Layers({1, 3, 5, 7, 14, 17, 27, 30})},
    {17, Layers({1, 3, 5, 7, 8, 10, 11, 14, 17, 25, 27, 28, 30})},
    {18, Layers({3, 5, 7, 8, 10, 11, 18, 19, 20, 22, 27, 30})},
    {19, Layers({1, 5, 7, 8, 10, 18, 27, 30})},
    {20, Layers({8, 10, 11, 18, 25})},
    {21, Layers({8})},
    {22, Layers({10, 11, 18, 25})},
    {25, Layers({3, 5, 17, 20, 22, 30})},
    {27, Layers({1, 3, 5, 7, 10, 11, 12, 14, 17, 18, 19, 27, 28, 30})},
    {28, Layers({5, 7, 17, 27})},
    {30, Layers({1, 3, 5, 7, 8, 10, 11, 14, 17, 18, 19, 25, 27, 30})},
};

// Only the low five bits pick the layer, so the system group has no say. With mask 0x18, layer 3
// tests 0x8 and is hit, while layer 5 tests 0x20 and is missed.
bool LayerInMask(uint32_t rayMask, uint32_t info) { return info == 0 || ((1u << (info & 31)) & rayMask) != 0; }

}  // namespace PhysicsLayersLocal

const SPhysicsLayerConstant* GetPhysicsLayerConstants(int32_t* count) {
    *count = int32_t(sizeof(PhysicsLayersLocal::kLayerConstants) / sizeof(PhysicsLayersLocal::kLayerConstants[0]));
    return PhysicsLayersLocal::kLayerConstants;
}

int32_t GetLayerFromMask(uint32_t mask) {
    // __builtin_ctz is undefined for 0, so the empty mask is answered first.
    if (mask == 0) {
        return 31;
    }
    return __builtin_ctz(mask);
}

uint32_t SetFilterInfoLayer(uint32_t filterInfo, int32_t layer) {
    return (filterInfo & ~31u) | (uint32_t(layer) & 31u);
}

void CPhysicsCollisionFilter::BuildLayerTable() {
    EnableCollisionsUsingBitfield(0xFFFFFFFFu, 0xFFFFFFFFu);
    // Bit 0 is missing from both masks, so the pairs with layer 0 stay as the line above set them.
    // This must come before the loop, or it would wipe out the table's pairs.
    DisableCollisionsUsingBitfield(0xFFFFFFFEu, 0xFFFFFFFEu);
    for (const PhysicsLayersLocal::LayerRow& row : PhysicsLayersLocal::kLayerTable) {
        for (int partner = 0; partner < kLayerCount; ++partner) {
            if (row.partners & (1u << partner)) {
                EnableCollisionsUsingBitfield(1u << GetLayerFromMask(1u << row.layer),
                                              1u << GetLayerFromMask(1u << partner));
            }
        }
    }
}

bool CPhysicsCollisionFilter::IsRayCollidableEnabled(uint32_t rayMask, uint32_t collidableInfo) const {
    return PhysicsLayersLocal::LayerInMask(rayMask, collidableInfo);
}

bool CPhysicsCollisionFilter::IsRayShapeChildEnabled(uint32_t rayMask, const physkit::Shape& collection,
                                                     int childKey) const {
    return PhysicsLayersLocal::LayerInMask(rayMask, collection.GetChildFilterInfo(childKey));
}

void SetShapeCollectionFilterInfo(physkit::Shape* shape, int32_t layer, int32_t systemGroup) {
    if (!shape) {
        return;
    }
    if (shape->GetType() == physkit::SHAPE_TREE) {
        // A tree has no child information of its own to set here, so the call goes on to the shape
        // it contains.
        SetShapeCollectionFilterInfo(shape->GetContainedShape(), layer, systemGroup);
        return;
    }
    if (shape->GetType() != physkit::SHAPE_LIST) {
        return;
    }
    for (int key = 0; key < shape->GetChildCount(); ++key) {
        // Clears the old layer and bit 15, and the 0x7FFF mask below drops the old group. With
        // layer 3 and group 2, 0x00038065 becomes 0x00020063: bits 5-14 survive.
        const uint32_t kept = shape->GetChildFilterInfo(key) & ~(31u | 0x8000u);
        shape->SetChildFilterInfo(key, (uint32_t(systemGroup) << 16) | ((kept | (uint32_t(layer) & 31u)) & 0x7FFFu));
    }
}
