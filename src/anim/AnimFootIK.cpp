// Foot IK: the IK data and its script set-up, the ground ray, the body offset and the two leg methods.
#include <algorithm>
#include <cmath>

#include "anim/AnimatedSkeleton.h"
#include "platform/physkit/PhysKitFootPlacement.h"

CAnimAnimatedSkeleton::CIKData::~CIKData() {
    for (physkit::FootPlacementSolver*& solver : footSolvers) {
        if (solver) {
            solver->RemoveReference();
            solver = nullptr;
        }
    }
}

void CAnimAnimatedSkeleton::CIKData::Enable(bool enable) {
    if (enable) {
        if (enableCount < INT8_MAX) {
            ++enableCount;
        }
        snap = 1.0f;
    } else if (enableCount > INT8_MIN) {
        --enableCount;
    }
}
