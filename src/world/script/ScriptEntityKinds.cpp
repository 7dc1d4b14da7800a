// The script members of the cable, fog volume, rain box and occluder entities, and their API rows.
#include "world/script/ScriptEntityKinds.h"

#include "core/String.h"
#include "script/bind/ScriptApiRows.h"
#include "world/effects/EntityFogVolume.h"
#include "world/effects/EntityRainBox.h"
#include "world/entities/EntityCable.h"
#include "world/entities/EntityOccluder.h"
#include "world/script/ScriptEntity.h"
#include "world/script/ScriptWorldClasses.h"

// --- Script forms ---

void CEntityRainBox::ScriptSetSplashTexture(const char* name) { SetSplashTexture(String(name)); }

// The script hands over a plain C string; the String built from it is a temporary that lives only
// until this call ends.
void CEntityRainBox::ScriptSetFallTexture(const char* name) { SetFallTexture(String(name)); }

// The last argument of AddVertex is fixed at 0 here, so scripts cannot choose it.
int32_t CEntityOccluder::ScriptAddVertex(int32_t convex, float x, float y, float z) {
    return AddVertex(convex, x, y, z, 0);
}

namespace EntityKindsScriptLocal {

// The static_cast checks nothing by itself, so bits must be the kind that belongs to T; the four
// look-ups below pair them by hand. A fog volume's id given to GetCableById finds an entity, fails
// IsKind(ENTITY_CABLE) and gives null.
template <class T>
T* OfKind(int32_t id, uint16_t bits) {
    CEntity* entity = EntityScript::GetById(id);
    // The null test has to come first, because an id that names nothing must not reach IsKind.
    return entity && entity->IsKind(bits) ? static_cast<T*>(entity) : nullptr;
}

}  // namespace EntityKindsScriptLocal

namespace EntityKindsScript {

using EntityKindsScriptLocal::OfKind;

CEntityCable* GetCableById(int32_t id) { return OfKind<CEntityCable>(id, ENTITY_CABLE); }
CEntityFogVolume* GetFogVolumeById(int32_t id) { return OfKind<CEntityFogVolume>(id, ENTITY_FOG_VOLUME); }
CEntityRainBox* GetRainBoxById(int32_t id) { return OfKind<CEntityRainBox>(id, ENTITY_RAIN_BOX); }
CEntityOccluder* GetOccluderById(int32_t id) { return OfKind<CEntityOccluder>(id, ENTITY_OCCLUDER); }

}  // namespace EntityKindsScript

namespace ScriptBind {

// The rows of ApiEntityKinds.inc.
void VisitEntityKindsApi(IScriptApiSink& sink) {
#include "world/script/ApiEntityKinds.inc"
}

}  // namespace ScriptBind

namespace EntityKindsScriptLocal {

struct CEntityKindsApiRegistrar {
    CEntityKindsApiRegistrar() { ScriptBind::AddScriptApiFamily(&ScriptBind::VisitEntityKindsApi); }
};
// Its constructor runs during static initialisation, whose order between source files is not
// fixed, so AddScriptApiFamily must not depend on another file's globals being ready.
CEntityKindsApiRegistrar g_registrar;

}  // namespace EntityKindsScriptLocal
