// The script functions of QIKBlockersManager and the registration of their API rows.
#include "anim/IKBlockersScriptApi.h"

#include "anim/IKBlockers.h"
#include "script/bind/ScriptApiRows.h"

namespace IKBlockersScript {

void AddBlocker(int32_t id, const Vec3& position, const Vec4& rotation, float sizeX, float sizeY) {
    const SIKOrientation orientation{rotation.x, rotation.y, rotation.z, rotation.w};
    QIKBlockersManager::AddBlocker(id, position, orientation, sizeX, sizeY);
}

void RemoveBlocker(int32_t id) { QIKBlockersManager::RemoveBlocker(id); }

}  // namespace IKBlockersScript

namespace ScriptBind {

void VisitIKBlockersApi(IScriptApiSink& sink) {
#include "anim/ApiIKBlockers.inc"
}

}  // namespace ScriptBind

namespace IKBlockersScriptApiLocal {
// The IK blockers' rows join the binding's table before any script starts.
struct CIKBlockersApiRegistrar {
    CIKBlockersApiRegistrar() { ScriptBind::AddScriptApiFamily(&ScriptBind::VisitIKBlockersApi); }
};
CIKBlockersApiRegistrar g_ikBlockersApiRegistrar;
}  // namespace IKBlockersScriptApiLocal
