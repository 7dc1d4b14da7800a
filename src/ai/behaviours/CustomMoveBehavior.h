// CCustomMoveBehavior: an agent that the scripts move.
#pragma once

#include "ai/MovementBehavior.h"
#include "script/host/ScriptObject.h"

// Once a frame it calls the script function registered for the agent with (agent id, dt); the script moves the
// agent with MoveTo, MoveInLocalSpace, Rotate and RotateTo. A move is never blocked: a ray along it reports
// what it crosses (and, once per registration, water) as "AgentEvent" calls. The entity follows the agent
// after the physics step. dt is the game frame time.
class CCustomMoveBehavior : public CMovementBehavior {
public:
    explicit CCustomMoveBehavior(CAgent* owner) : CMovementBehavior(owner, BEHAVIOR_CUSTOM) {}

    void Update() override;
    void PostPhysicsUpdate() override;
    bool IsUpdateable() const override { return updateable; }

    // Holds the function (the old one is let go) and switches the water test.
    void SetCustomFunction(const ScriptObject& function, bool testWater);
    // Joins or leaves the world's per-frame agents.
    void SetUpdateable(bool on);
    void MoveTo(float x, float y, float z);
    // A velocity in the agent's own axes (x right, y forward, z up), per second.
    void MoveInLocalSpace(float x, float y, float z);
    // Turns toward the rotation (w, x, y, z) by at most the rate; true when it is reached.
    bool Rotate(float w, float x, float y, float z, float degreesPerSecond);
    // Turns the forward axis toward the point by at most the rate; true when it faces it.
    bool RotateTo(float x, float y, float z, float degreesPerSecond);

    ScriptObject customFunction;
    // Where the agent stood before the last MoveTo: the next ray starts there, so it covers both moves.
    Vec3 previousPosition = {0.0f, 0.0f, 0.0f};
    bool updateable = true;
    bool waterTest = false;
};
