// The script classes of the effect entities and the static functions their API rows bind.
#pragma once

#include <cstdint>

#include "script/bind/ScriptBindTypes.h"
#include "world/effects/EntityFlare.h"
#include "world/effects/EntityLightning.h"
#include "world/effects/EntityParticleEmitter.h"
#include "world/entities/EntityAnimatix.h"

IQ_SCRIPT_ENGINE_CLASS(CEntityFlare);
IQ_SCRIPT_ENGINE_CLASS(CEntityAnimatix);
IQ_SCRIPT_ENGINE_CLASS(CEntityLightning);
IQ_SCRIPT_ENGINE_CLASS(CEntityParticleEmitter);

namespace EffectEntityScript {

// The entity of the id when it is of the class's kind, else null (ids outside the table give null).
CEntityFlare* GetFlareById(int32_t id);
CEntityAnimatix* GetAnimatixById(int32_t id);
CEntityLightning* GetLightningById(int32_t id);
CEntityParticleEmitter* GetEmitterById(int32_t id);
// New entities, added to the world; null without a world.
CEntityFlare* CreateFlare();
CEntityAnimatix* CreateAnimatix(const char* animatixName, const char* meshName, const char* extraName);
CEntityLightning* CreateLightning();
// An emitter with no effect, not in the world until its Create.
CEntityParticleEmitter* CreateEmptyEmitter();
// A random direction within the cone of angles (min, max) around (x, y, z).
Vec3 GetRandFromCone(float x, float y, float z, float minAngle, float maxAngle);

}  // namespace EffectEntityScript
