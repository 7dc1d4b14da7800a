// The script classes of the world's types bound so far: entities and bone map objects, with the rows the world
// registers (CForceInfo, which names its hit entity, and the bone map object's constructor).
#pragma once

#include "script/bind/ScriptBindTypes.h"
#include "script/vm/SCObject.h"
#include "world/Entity.h"
#include "world/EntityCable.h"
#include "world/EntityFogVolume.h"
#include "world/EntityLight.h"
#include "world/EntityMesh.h"
#include "world/EntityOccluder.h"
#include "world/EntityRainBox.h"
#include "world/SkinnedBoneMapObject.h"

IQ_SCRIPT_ENGINE_CLASS(CEntity);
IQ_SCRIPT_ENGINE_CLASS(CEntityLight);
IQ_SCRIPT_ENGINE_CLASS(CEntitySkinnedMesh);
IQ_SCRIPT_ENGINE_CLASS(CEntityCable);
IQ_SCRIPT_ENGINE_CLASS(CEntityFogVolume);
IQ_SCRIPT_ENGINE_CLASS(CEntityRainBox);
IQ_SCRIPT_ENGINE_CLASS(CEntityOccluder);
IQ_SCRIPT_ENGINE_CLASS(CSkinnedBoneMapObject);

namespace ScriptBind {
int32_t CSkinnedBoneMapObjectConstructor(CEntitySkinnedMesh* mesh, int32_t bone, HSCRIPTVM v);
}  // namespace ScriptBind
