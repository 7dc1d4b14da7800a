// CDebugPhysicsCollisions: the debug display of physics contacts behind "d_physics_collisions".
#pragma once

#include <cstdint>

#include "core/Map.h"
#include "core/TPair.h"
#include "core/Vec.h"

class CSystem;

// Pairs of entity ids order by the first id, then the second.
template <>
struct TKeyOrder<TPair<int32_t, int32_t>> {
    static int Compare(const TPair<int32_t, int32_t>& key, const TPair<int32_t, int32_t>& nodeKey) {
        if (key.first != nodeKey.first) {
            return key.first < nodeKey.first ? -1 : 1;
        }
        if (key.second != nodeKey.second) {
            return key.second < nodeKey.second ? -1 : 1;
        }
        return 0;
    }
};

// Owned by the system object while the variable is non-zero. The physics layer records contacts here; the
// scripts record the render values the display overrides, so switching it off can put them back.
class CDebugPhysicsCollisions {
public:
    // The three collision-info values the scripts last gave an entity's render part.
    struct CInfo {
        int32_t intValue = 0;
        float firstFloat = 0.0f;
        float secondFloat = 0.0f;
    };
    // The last recorded contact of a pair.
    struct CCollision {
        uint32_t frame = 0;
        Vec3 position{};
    };
    using TPairKey = TPair<int32_t, int32_t>;

    explicit CDebugPhysicsCollisions(const CSystem& owner) : m_owner(owner) {}

    // Records or refreshes the pair's contact (smaller id first) with the system's frame counter.
    void AddCollision(int32_t idA, int32_t idB, const Vec3& position);
    // Stores the saved state of an entity.
    void SetInfo(int32_t entityId, int32_t intValue, float firstFloat, float secondFloat);
    // Writes the saved state back into the render parts of the static meshes that still exist.
    void RestoreMeshes();
    void Clear();

    const CSystem& m_owner;  // its frame counter stamps the contacts
    TMap<int32_t, CInfo> m_savedState;
    TMap<TPairKey, CCollision> m_collisions;
};
