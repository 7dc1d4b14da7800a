// What the animation events call in other subsystems: script objects by id and node IK.
#pragma once

// Agents and their sounds are reached through the agent base (entity/AgentBase.h). IK control events
// reach the IK data of the node's skeleton.

#include <cstdint>

#include "anim/AnimatedSkeleton.h"
#include "script/host/ScriptObject.h"

class CAnimNode;
// The foot-IK record of the skeleton that the animation node drives, or null.
CAnimAnimatedSkeleton::CIKData* AnimNodeFindIKData(CAnimNode* node);

// The script object with the id: root."GetById"(id); null when the id names none or no script answers.
ScriptObject GetScriptObjectById(int32_t id);
