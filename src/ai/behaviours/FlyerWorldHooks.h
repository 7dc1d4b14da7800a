// SFlyerWorldHooks: what the flyer behaviour needs of the world above it - root motion and animation paths.
#pragma once

#include <cstdint>

#include "core/Vec.h"

class CEntityBase;

// The world installs these (world/FlyerWorldLink.cpp). While a member is null the flyer acts as if the world had
// nothing: no root motion, no animation path.
struct SFlyerWorldHooks {
    // The motion velocity of the entity's animation over the frame time, in the entity's frame; false when the
    // entity is no skinned mesh.
    bool (*rootMotion)(CEntityBase* entity, float dt, Vec3& velocity) = nullptr;
    bool (*animPathExists)(int32_t pathId) = nullptr;
    // The path's speed value at the progress; false when the path has no speed object.
    bool (*animPathSpeed)(int32_t pathId, float progress, float& value) = nullptr;
    // Advances along the path's curve by the distance from the progress: the new progress and its point.
    void (*animPathAdvance)(int32_t pathId, float progress, float distance, float& newProgress, Vec3& point) = nullptr;
    // The path's rotation (w, x, y, z) at the progress.
    Vec4 (*animPathRotation)(int32_t pathId, float progress) = nullptr;
    // Sets the path's time to the progress and moves what it controls; a jump does not pass its events.
    void (*animPathApplyTime)(int32_t pathId, float progress, bool jump) = nullptr;
};
extern SFlyerWorldHooks g_flyerWorldHooks;
