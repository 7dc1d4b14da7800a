// The script class CPhysicsSystemController: its native type and the static functions its rows bind.
#pragma once

// A script value of CPhysicsSystemController owns its controller: the constructor makes one for the owner id
// and the VM's release of the value deletes it. The statics take the controller as their first argument.

#include <cstdint>

#include "ai/Agent.h"
#include "anim/AnimatedSkeleton.h"
#include "script/bind/ScriptBindTypes.h"
#include "script/bind/ScriptValueClasses.h"
#include "script/vm/SCObject.h"
#include "world/physics/PhysicsSystemController.h"
#include "world/script/ScriptWorldClasses.h"

// Declared by more than one library's script rows: once per translation unit.
#ifndef IQ_SCRIPT_DECLARED_CPhysicsSystemController
#define IQ_SCRIPT_DECLARED_CPhysicsSystemController
IQ_SCRIPT_ENGINE_CLASS(CPhysicsSystemController);
#endif
// Declared by more than one library's script rows: once per translation unit.
#ifndef IQ_SCRIPT_DECLARED_CAgent
#define IQ_SCRIPT_DECLARED_CAgent
IQ_SCRIPT_ENGINE_CLASS(CAgent);
#endif
// Declared by more than one library's script rows: once per translation unit.
#ifndef IQ_SCRIPT_DECLARED_CAnimAnimatedSkeleton
#define IQ_SCRIPT_DECLARED_CAnimAnimatedSkeleton
IQ_SCRIPT_ENGINE_CLASS(CAnimAnimatedSkeleton);
#endif

namespace ScriptBind {
class IScriptApiSink;
// The controller's rows (ApiPhysicsSystemController.inc); registered with the binding at static
// initialisation.
void VisitPhysicsSystemApi(IScriptApiSink& sink);
}  // namespace ScriptBind

namespace PhysicsSystemScript {

int32_t Construct(int32_t ownerId, HSCRIPTVM v);
void AttachToWorld(CPhysicsSystemController* controller);
void DetachFromWorld(CPhysicsSystemController* controller);
// A null controller: false.
bool TrackConstraints(CPhysicsSystemController* controller, const char* pieceName, float reportInterval, float minSpeed,
                      bool reportReversals, int32_t ownerId, bool angular);
// The int is not used.
void TrackRotation(CPhysicsSystemController* controller, CEntity* entity, float reportInterval, float minLinearSpeed,
                   int32_t unused, float minAngularSpeed, float minDuration, const char* axisName);
// The collision-report values (reported categories, least time between reports, least contact speed) of an
// entity: a static mesh's body, the ragdoll bodies heavier than 2.5 of a skinned mesh, a particle emitter; false
// for other kinds. With the collision display on they go to the display instead, and the answer is false.
bool SetCollisionInfo(CEntity* entity, int32_t a, float b, float c);
// The same values written into the entity without asking the display.
bool ApplyCollisionInfo(CEntity* entity, int32_t reportMask, float reportInterval, float minSpeed);
int32_t GetObjectState(CPhysicsSystemController* controller, CEntity* entity, int32_t shapeKey);
void DissolveSubMeshes(CPhysicsSystemController* controller);
CEntity* CreatePhysicMeshFromAttachment(CPhysicsSystemController* controller, CEntitySkinnedMesh* mesh, int32_t index,
                                        bool discard);

}  // namespace PhysicsSystemScript
