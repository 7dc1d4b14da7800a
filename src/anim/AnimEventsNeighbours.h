// What the animation events call in other subsystems: agents and their sounds, script objects by id, node IK.
#pragma once

// Each function stands for one operation of a subsystem that is being built beside the animation code and is
// named after it. Until those subsystems exist the bodies are placeholders returning the neutral result: no
// agent (so sound events do nothing). IK control events reach the IK data of the node's skeleton.

#include <cstdint>

#include "anim/AnimatedSkeleton.h"
#include "script/host/ScriptObject.h"

class CAgent;
class CAnimNode;
struct CAnimSoundEvent;

// The world's agent registered for the entity id, or null (CWorld::FindAgent).
CAgent* WorldFindAgent(int32_t id);
// Plays the event's sound on the agent after a random draw against its probability (CAgent sounds).
void AgentPlayAnimationSound(CAgent* agent, const CAnimSoundEvent& sound);
// Stops the agent's sounds on the layer.
void AgentStopSoundChannel(CAgent* agent, int32_t layer);
// The foot-IK record of the skeleton that the animation node drives, or null.
CAnimAnimatedSkeleton::CIKData* AnimNodeFindIKData(CAnimNode* node);

// The script object with the id: root."GetById"(id); null when the id names none or no script answers.
ScriptObject GetScriptObjectById(int32_t id);
