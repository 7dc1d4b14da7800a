// CAnimAnimatedSkeleton: the animation object of a skinned mesh (so far only its foot-IK switch record).
#pragma once

#include <cstdint>

// The blend tree, pose sampling and the IK solvers come with the skeleton itself; the animation events
// already switch the foot IK through CIKData, which nested enables count up and disables count down.
class CAnimAnimatedSkeleton {
public:
    struct CIKData {
        uint8_t enableCount = 0;  // the foot IK runs while this is above 0
        float snap = 0.0f;        // 1 makes the next IK step snap to its target instead of blending
    };
};
