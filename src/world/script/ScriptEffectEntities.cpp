// The effect entities' script side: the static functions of the particle emitter, lightning, Animatix surface
// and flare classes and their API rows, registered with the binding at static initialisation.
#include "world/script/ScriptEffectEntities.h"

#include "script/bind/ScriptApiRows.h"
#include "script/bind/ScriptArgs.h"
#include "world/World.h"
#include "world/entities/EntityOperations.h"
#include "world/script/ScriptEntity.h"
#include "world/script/ScriptWorldClasses.h"

namespace EffectEntityScriptLocal {

// Looks an entity up by id and tests its kind bits before the cast, so an id that belongs to
// another kind of entity gives null instead of a wrongly typed pointer. Nothing ties T to the
// bits: the caller must pass the kind constant that matches the class it names.
template <class T>
T* OfKind(int32_t id, uint16_t bits) {
    CEntity* entity = EntityGetById(id);
    return entity && entity->IsKind(bits) ? static_cast<T*>(entity) : nullptr;
}

}  // namespace EffectEntityScriptLocal

namespace EffectEntityScript {

CEntityFlare* GetFlareById(int32_t id) { return EffectEntityScriptLocal::OfKind<CEntityFlare>(id, ENTITY_FLARE); }

CEntityAnimatix* GetAnimatixById(int32_t id) {
    return EffectEntityScriptLocal::OfKind<CEntityAnimatix>(id, ENTITY_ANIMATIX);
}

CEntityLightning* GetLightningById(int32_t id) {
    return EffectEntityScriptLocal::OfKind<CEntityLightning>(id, ENTITY_LIGHTNING);
}

CEntityParticleEmitter* GetEmitterById(int32_t id) {
    return EffectEntityScriptLocal::OfKind<CEntityParticleEmitter>(id, ENTITY_PARTICLE_EMITTER);
}

CEntityParticleEmitter* CreateEmptyEmitter() {
    return g_world ? CEntityParticleEmitter::CreateEmptyEmitter() : nullptr;
}

CEntityFlare* CreateFlare() { return g_world ? CEntityFlare::CreateFlare() : nullptr; }

CEntityAnimatix* CreateAnimatix(const char* animatixName, const char* meshName, const char* extraName) {
    if (!g_world) {
        return nullptr;
    }
    return CEntityAnimatix::Create(String(animatixName), String(meshName), String(extraName));
}

CEntityLightning* CreateLightning() { return g_world ? CEntityLightning::CreateLightning() : nullptr; }

// The axis comes from the script as three floats and is packed into one vector here; the angles go
// through in the unit the script gave.
Vec3 GetRandFromCone(float x, float y, float z, float minAngle, float maxAngle) {
    return CEntityLightning::GetRandFromCone(Vec3{x, y, z}, minAngle, maxAngle);
}

}  // namespace EffectEntityScript

// --- Script forms of the flare's texture setters ---

void CEntityFlare::ScriptSetTexture(const char* name) { SetTexture(String(name ? name : "")); }

// A null name becomes an empty String, so the setter receives a valid String either way.
void CEntityFlare::ScriptSetVolumetricTexture(const char* name) { SetVolumetricTexture(String(name ? name : "")); }

void CEntityFlare::ScriptSetVolumetricNoiseTexture(int32_t layer, const char* name) {
    SetVolumetricNoiseTexture(layer, String(name ? name : ""));
}

// Hands the values on unchanged, the pitch and yaw in degrees included, so no conversion may be
// added here without changing the setter as well.
void CEntityFlare::ScriptSetVolumetricNoiseParams(int32_t layer, float scaleU, float scaleV, float speed,
                                                  float pitchDegrees, float yawDegrees,
                                                  ScriptBind::SScriptOptionalTrue add,
                                                  ScriptBind::SScriptOptionalTrue randomise) {
    SetVolumetricNoiseParams(layer, scaleU, scaleV, speed, pitchDegrees, yawDegrees, add, randomise);
}

namespace ScriptBind {

// The rows of the effect entities' .inc files beside this one, one class after the other.
void VisitEffectEntitiesApi(IScriptApiSink& sink) {
#include "world/script/ApiEntityAnimatix.inc"
#include "world/script/ApiFlare.inc"
#include "world/script/ApiLightning.inc"
#include "world/script/ApiParticleEmitter.inc"
}

}  // namespace ScriptBind

namespace EffectEntityScriptLocal {

// The constructor does the work: it runs during static initialisation and hands the visitor's
// address to the binding. C++ fixes no order between the globals of different source files, so
// these rows cannot count on another family being registered before them.
struct CInstaller {
    CInstaller() { ScriptBind::AddScriptApiFamily(&ScriptBind::VisitEffectEntitiesApi); }
};
// Nothing refers to this object by name, yet removing it would leave the four effect classes out
// of the binding's table.
CInstaller g_installer;

}  // namespace EffectEntityScriptLocal
