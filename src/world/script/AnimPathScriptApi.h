// The script class CAnimPathManager: its native type and the functions its rows bind.
#pragma once

// Scripts reach path animators only through the manager's statics, the path's id first; a controlled object's
// breakable object comes as its CPhysicsSystemController (null for objects without one).

#include <cstdint>

#include "script/bind/ScriptBindTypes.h"
#include "world/entities/AnimPath.h"
#include "world/physics/PhysicsSystemController.h"

IQ_SCRIPT_ENGINE_CLASS(CAnimPathManager);
// Declared by more than one library's script rows: once per translation unit.
#ifndef IQ_SCRIPT_DECLARED_CPhysicsSystemController
#define IQ_SCRIPT_DECLARED_CPhysicsSystemController
IQ_SCRIPT_ENGINE_CLASS(CPhysicsSystemController);
#endif

namespace ScriptBind {
class IScriptApiSink;
// The path animators' rows (ApiAnimPath.inc); registered with the binding at static initialisation.
void VisitAnimPathApi(IScriptApiSink& sink);
}  // namespace ScriptBind

namespace AnimPathScript {

int32_t CreateFromTemplate(ScriptObject object, ScriptObject templ);
void CreatePath(int32_t id, ScriptObject table);
void CreateSpeed(int32_t id, ScriptObject table);
// The trailing argument is accepted for the scripts' sake and not used.
void AddControlledObject(int32_t id, int32_t objectId, int32_t entityId, CPhysicsSystemController* controller,
                         ScriptObject unused);
void GetCurrentPositionAndOrientation(int32_t id, ScriptObject vector, ScriptObject quaternion);
void UseSelectedMesh(int32_t id, const char* name);

}  // namespace AnimPathScript
