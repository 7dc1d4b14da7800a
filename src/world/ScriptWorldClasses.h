// The script classes of the world's types bound so far: entities and bone map objects, with the rows the world
// registers (CForceInfo, which names its hit entity, and the bone map object's constructor).
#pragma once

#include "script/bind/ScriptBindTypes.h"
#include "script/vm/SCObject.h"
#include "world/Entity.h"
#include "world/EntityLight.h"
#include "world/EntityMesh.h"
#include "world/SkinnedBoneMapObject.h"

IQ_SCRIPT_ENGINE_CLASS(CEntity);
IQ_SCRIPT_ENGINE_CLASS(CEntityLight);
IQ_SCRIPT_ENGINE_CLASS(CEntitySkinnedMesh);
IQ_SCRIPT_ENGINE_CLASS(CSkinnedBoneMapObject);

namespace ScriptBind {
int32_t CSkinnedBoneMapObjectConstructor(CEntitySkinnedMesh* mesh, int32_t bone, HSCRIPTVM v);
}  // namespace ScriptBind
