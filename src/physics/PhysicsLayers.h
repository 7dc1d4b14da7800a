// EPhysicsLayer and CPhysicsCollisionFilter: the collision layers, their masks and the layer table.
#pragma once

// Every body, phantom and list child has a filter information: its layer in bits 0-4 and its collision
// system group in bits 16-31. A fixed table says which layers collide (layer 0 meets every layer); rays carry
// a mask of layers instead, and hit what has filter information 0 or a layer in the mask. Scripts name the
// layers by their bits (1 << layer) and a few masks through EPhysicsLayer.

#include <cstdint>

#include "platform/physkit/PhysKitFilter.h"

namespace physkit {
class Shape;
}

// Script constants in the order they are exported: the layers, then the masks.
#define IQ_PHYSICS_LAYER_CONSTANTS(X)               \
    X(EPL_Player0, 0x100)                           \
    X(EPL_Player1, 0x200)                           \
    X(EPL_Character0, 0x400)                        \
    X(EPL_Character1, 0x800)                        \
    X(EPL_CharacterDynamic, 0x1000)                 \
    X(EPL_Ragdolls, 0x2)                            \
    X(EPL_RagdollsKeyFramed, 0x4)                   \
    X(EPL_LevelStatic, 0x8)                         \
    X(EPL_LevelDynamic, 0x10)                       \
    X(EPL_LevelDynamicLowRes, 0x20)                 \
    X(EPL_Projectile, 0x40)                         \
    X(EPL_ProjectileLowRes, 0x80)                   \
    X(EPL_NoCollisions, 0x800000)                   \
    X(EPL_CharacterAttachments, 0x2000)             \
    X(EPL_CharacterAttachmentsLowRes, 0x4000)       \
    X(EPL_LevelStaticObstacles, 0x10000)            \
    X(EPL_LevelStaticObstaclesLowRes, 0x20000)      \
    X(EPL_LevelBlockerPlayerAndCharacter, 0x100000) \
    X(EPL_LevelBlockerPlayer, 0x200000)             \
    X(EPL_CharacterGhost, 0x2000000)                \
    X(EPL_LevelBlockerCharacter, 0x400000)          \
    X(EPL_LevelStaticNoCollision, 0x1000000)        \
    X(EPL_Glass, 0x4000000)                         \
    X(EPL_PickableLowRes, 0x8000000)                \
    X(EPL_LevelDynamicRagdoll, 0x40000000)          \
    X(EPL_CharacterRagdoll, 0x40000)                \
    X(All_HardGeometry, 0x50000018)                 \
    X(All_LevelGeometry, 0x54012018)                \
    X(All_LevelGeometryAndCreatures, 0x5405201E)    \
    X(All_Visibility, 0x50010018)                   \
    X(All_VisibilityAndCreatures, 0x5005001E)

enum EPhysicsLayer : uint32_t {
#define IQ_PHYSICS_LAYER_ENUM(name, value) name = value,
    IQ_PHYSICS_LAYER_CONSTANTS(IQ_PHYSICS_LAYER_ENUM)
#undef IQ_PHYSICS_LAYER_ENUM
};

struct SPhysicsLayerConstant {
    const char* name;
    uint32_t value;
};

// The script constants of EPhysicsLayer in export order.
const SPhysicsLayerConstant* GetPhysicsLayerConstants(int32_t* count);

// The layer of trigger and water phantoms.
constexpr int32_t g_nPhantomLayer = 19;

// The layer of a mask: the index of its lowest set bit, 31 for an empty mask.
int32_t GetLayerFromMask(uint32_t mask);
// A filter information with its layer bits replaced and every other bit kept.
uint32_t SetFilterInfoLayer(uint32_t filterInfo, int32_t layer);

class CPhysicsCollisionFilter : public physkit::GroupFilter {
public:
    // Every layer pair off but those of the layer table (each layer still meets layer 0).
    void BuildLayerTable();

    // A ray's filter information is a mask of layers: filter information 0 or a layer in the mask is hit.
    bool IsRayCollidableEnabled(uint32_t rayMask, uint32_t collidableInfo) const override;
    bool IsRayShapeChildEnabled(uint32_t rayMask, const physkit::Shape& collection, int childKey) const override;
};

// Gives every child of a list (or of the list under a tree) the layer and system group, keeping each child's
// sub-system fields; other shapes are left alone.
void SetShapeCollectionFilterInfo(physkit::Shape* shape, int32_t layer, int32_t systemGroup);
