// The script class QIKBlockersManager: its native type and the functions its rows bind.
#pragma once

// QIKBlockersManager is a table of statics over the global blocker table; it has no objects.

#include <cstdint>

#include "core/Vec.h"
#include "script/bind/ScriptBindTypes.h"

// The native type of the QIKBlockersManager function table.
struct CIKBlockersFunctions {};

IQ_SCRIPT_CLASS(CIKBlockersFunctions, "QIKBlockersManager", ScriptBind::EScriptClass::QIKBlockersManager, false);

namespace ScriptBind {
class IScriptApiSink;
// The IK blockers' rows (anim/ApiIKBlockers.inc); registered with the binding at static initialisation.
void VisitIKBlockersApi(IScriptApiSink& sink);
}  // namespace ScriptBind

namespace IKBlockersScript {

// `rotation` as a CPPQuat holds it, scalar first (w, x, y, z).
void AddBlocker(int32_t id, const Vec3& position, const Vec4& rotation, float sizeX, float sizeY);
void RemoveBlocker(int32_t id);

}  // namespace IKBlockersScript
