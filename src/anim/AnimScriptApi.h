// The script classes of the animated skeleton and its blend-tree nodes, and the functions their rows bind.
#pragma once

// Skeletons and nodes are engine objects: scripts hold them through handles, so a skeleton's nodes read as
// null once the skeleton is destroyed (it deletes them), and a call on one fails as a call on a deleted
// object. The node constructors of CAnimNode take the skeleton they belong to; scripts never delete nodes.

#include <cstdint>

#include "anim/AnimNodeAnimation.h"
#include "anim/AnimNodes.h"
#include "anim/AnimatedSkeleton.h"
#include "script/bind/ScriptBindTypes.h"
#include "script/bind/ScriptValueClasses.h"
#include "script/host/ScriptObject.h"

// Declared by more than one library's script rows: once per translation unit.
#ifndef IQ_SCRIPT_DECLARED_CAnimAnimatedSkeleton
#define IQ_SCRIPT_DECLARED_CAnimAnimatedSkeleton
IQ_SCRIPT_ENGINE_CLASS(CAnimAnimatedSkeleton);
#endif
IQ_SCRIPT_ENGINE_CLASS(CAnimNode);
IQ_SCRIPT_ENGINE_CLASS(CAnimNodeAnimation);
IQ_SCRIPT_ENGINE_CLASS(CAnimNodeAnimationSlot);
IQ_SCRIPT_ENGINE_CLASS(CAnimNodeBlend);
IQ_SCRIPT_ENGINE_CLASS(CAnimNodeOverride);
IQ_SCRIPT_ENGINE_CLASS(CAnimNodeSelect);

namespace ScriptBind {
class IScriptApiSink;
// The animation classes' rows (ApiAnimation.inc); registered with the binding at static initialisation.
void VisitAnimationApi(IScriptApiSink& sink);
}  // namespace ScriptBind

namespace AnimScript {

// CAnimNode statics: new nodes of the skeleton (null without one).
CAnimNodeBlend* CreateAnimNodeBlend(CAnimAnimatedSkeleton* skeleton);
CAnimNodeAnimation* CreateAnimNodeAnimation(CAnimAnimatedSkeleton* skeleton, const char* name, bool loop);
CAnimNodeAnimationSlot* CreateAnimNodeAnimationSlot(CAnimAnimatedSkeleton* skeleton);
CAnimNodeOverride* CreateAnimNodeOverride(CAnimAnimatedSkeleton* skeleton, CAnimNode* input, CAnimNode* overrideInput);
float GetPosition(CAnimNodeAnimation* node);
CAnimNodeSelect* CreateAnimNodeSelect(CAnimAnimatedSkeleton* skeleton);
float GetAnimationLengthStatic(const char* name);
// The events are named after the node's own animation; the name scripts pass is not needed.
void SetupEvents(CAnimNodeAnimation* node, int32_t ownerId, const char* eventsName, const ScriptObject& holder,
                 const ScriptObject& instance);

}  // namespace AnimScript
