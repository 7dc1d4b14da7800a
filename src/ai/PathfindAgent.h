// PathLib::TPathfindAgent: path data that belongs to a moving agent - its cached steering target, re-targeting
// time and arrival test.
#pragma once

#include "core/Vec.h"
#include "pathlib/PathfindData.h"

class CAgent;
// The agent whose position a path agent follows.
using CMoveAgent = CAgent;

namespace PathLib {

// The steering target is re-selected along the path at most once a second, or at once when it was reached
// (within 0.1 in x and y) or the straight move to it is no longer walkable. Main thread only.
template <class TOwner>
class TPathfindAgent : public CPathfindData {
public:
    explicit TPathfindAgent(TOwner* agentOwner) : owner(agentOwner) { sizeClass = 0; }

    // One step of path following from `position`: true with the point to steer for while a path is followed.
    // Arrival (within arriveDistance of the goal, with plan bit 3 only over a walkable line) reports the path
    // finished; a failed re-selection reports it blocked.
    bool Step(const Vec3& position, Vec3& target);

    TOwner* owner = nullptr;
    Vec3 steeringTarget{0.0f, 0.0f, 0.0f};
    float nextReplanTime = 0.0f;
};

extern template class TPathfindAgent<CMoveAgent>;

}  // namespace PathLib
