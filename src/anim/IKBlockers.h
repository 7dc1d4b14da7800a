// IK blockers (script-placed rectangles the foot IK's rays may land on) and IKAimBones, the leg-aiming step.
#pragma once

// Scripts add and remove blockers by id through QIKBlockersManager; the foot IK's fake ray caster asks
// IKBlockers::CastRay. The table is global, sorted by id (compared unsigned), and lives for the whole run:
// nothing clears it when a level changes. Main thread only.

#include <cstdint>

#include "core/DynArray.h"
#include "core/MemoryTags.h"
#include "core/Vec.h"

namespace physkit {
class Pose;
}

// An orientation as scripts give it: (w, x, y, z).
struct SIKOrientation {
    float w = 1.0f, x = 0.0f, y = 0.0f, z = 0.0f;
};

struct CIKBlocker {
    uint32_t id = 0;
    float worldToLocal[3][4] = {};  // rows: local = R^T (world - position)
    Vec3 normal = {0.0f, 0.0f, 1.0f};
    float bounds[4] = {};  // min x, min y, max x, max y
    float halfX = 0.0f;
    float halfY = 0.0f;

    bool operator==(const CIKBlocker& other) const { return id == other.id; }
};

using TIKBlockerTable = TSortedIdTable<CIKBlocker, TaggedAllocator<MEMTAG_ANIMATION>>;
extern TIKBlockerTable g_ikBlockers;

namespace QIKBlockersManager {
// A blocker of the sizes (full lengths along its local X and Y) at the position; an id already present
// leaves the table unchanged.
void AddBlocker(int id, const Vec3& position, const SIKOrientation& orientation, float sizeX, float sizeY);
// Removes the blocker of the id; an absent id is ignored.
void RemoveBlocker(int id);
}  // namespace QIKBlockersManager

namespace IKBlockers {
// The first blocker in id order whose bounds hold the start and which the segment crosses downwards (ends
// included): the fraction along the segment and the blocker's normal. False (outputs untouched) when none.
bool CastRay(const Vec3& start, const Vec3& end, float& fraction, Vec3& normal);
}  // namespace IKBlockers

// Turns bone A so that B, seen from A, lies towards the target, then B so that its X axis points into the
// ground along -groundNormal. Works in model space; A's and B's positions and scales stay; descendants follow.
void IKAimBones(physkit::Pose& pose, const Vec4& target, const Vec4& groundNormal, int boneA, int boneB);
