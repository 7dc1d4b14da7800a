// CAgentBase: as much of an agent as the animation and physics below the AI ask - found by id, its body lifted.
#pragma once

// The AI's CAgent derives from it. Agents are found through the current entity world (entity/EntityWorld.h):
// without one there is none. The animation's sound record is named only by reference here. Main thread only.

#include <cstdint>

#include "core/ScriptHandle.h"

class CEntityBase;
struct CAnimSoundEvent;

class CAgentBase : public CScriptHandleTarget {
public:
    CAgentBase() = default;
    virtual ~CAgentBase() = default;

    // The world's agent of an id, or null.
    static CAgentBase* Find(int32_t id);

    // The entity that shows the agent, or null.
    virtual CEntityBase* GetEntity() const { return nullptr; }

    // The body's lift above the agent's position (the foot IK's).
    float GetHeightOffset() const { return heightOffset; }
    // Sets the lift and moves the agent's entity to match.
    virtual void MoveBody(float offset) = 0;
    // Plays an animation sound event, or stops the channel it names.
    virtual void PlayAnimationSound(const CAnimSoundEvent& sound) = 0;
    virtual void StopSoundChannel(int32_t channel) = 0;

    float heightOffset = 0.0f;
};
