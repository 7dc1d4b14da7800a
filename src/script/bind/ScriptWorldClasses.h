// The script classes of the world's types that the binding reaches so far: entities and bone map objects.
#pragma once

#include "script/bind/ScriptBindTypes.h"
#include "world/Entity.h"
#include "world/SkinnedBoneMapObject.h"

IQ_SCRIPT_ENGINE_CLASS(CEntity);
IQ_SCRIPT_ENGINE_CLASS(CEntitySkinnedMesh);
IQ_SCRIPT_ENGINE_CLASS(CSkinnedBoneMapObject);
