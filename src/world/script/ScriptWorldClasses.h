// The script classes of the world's types bound so far: entities and bone map objects, with the rows the world
// registers (CForceInfo, which names its hit entity, and the bone map object's constructor).
#pragma once

#include "script/bind/ScriptBindTypes.h"
#include "script/vm/SCObject.h"
#include "world/effects/EntityFogVolume.h"
#include "world/effects/EntityRainBox.h"
#include "world/entities/Entity.h"
#include "world/entities/EntityCable.h"
#include "world/entities/EntityLight.h"
#include "world/entities/EntityMesh.h"
#include "world/entities/EntityOccluder.h"
#include "world/entities/SkinnedBoneMapObject.h"

IQ_SCRIPT_ENGINE_CLASS(CEntity);
// The AI holds its agents' entities as entity bases; they reach scripts as the CEntity each one is. Every entity base
// is a CEntity, whose only base it is, so both pointers name the same address.
IQ_SCRIPT_CLASS(CEntityBase, "CEntity", ScriptBind::EScriptClass::CEntity, false);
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
