// CCustomMoveBehavior: an agent that the scripts move.
#pragma once

#include "ai/MovementBehavior.h"

// So far the code and the updateable switch; the per-frame script function and the moves come with the
// script-driven movement.
class CCustomMoveBehavior : public CMovementBehavior {
public:
    explicit CCustomMoveBehavior(CAgent* owner) : CMovementBehavior(owner, BEHAVIOR_CUSTOM) {}

    bool IsUpdateable() const override { return updateable; }

    bool updateable = true;
};
